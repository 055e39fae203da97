// Putting an unpacked update in place of the install folder, and the update's
// own temporary names beside it.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "core/ids.hpp"
#include "core/update_install.hpp"

namespace brenlo {
namespace fs = std::filesystem;
namespace {

enum class Kind { file, folder };

bool sync_path(const fs::path& path, Kind kind) {
    const int fd = ::open(path.c_str(), (kind == Kind::folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Everything of the new install reaches the disk before the old one goes.
bool sync_tree(const fs::path& root) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const auto status = it->symlink_status(error);
        if (error) {
            return false;
        }
        if ((fs::is_regular_file(status) || fs::is_directory(status)) &&
            !sync_path(it->path(), fs::is_directory(status) ? Kind::folder : Kind::file)) {
            return false;
        }
    }
    return !error && sync_path(root, Kind::folder);
}

} // namespace

Status replace_install_folder(const fs::path& install_folder, const fs::path& new_folder, const fs::path& program) {
    std::error_code error;
    if (program.empty() || !fs::is_regular_file(new_folder / program, error)) {
        return Error{"the update does not hold the program " + program.string()};
    }
    if (!sync_tree(new_folder)) {
        return Error{"the update could not be written to disk"};
    }
    const fs::path aside = update_sibling(install_folder, "old");
    fs::rename(install_folder, aside, error);
    if (error) {
        return Error{"the install folder could not be moved aside: " + error.message()};
    }
    fs::rename(new_folder, install_folder, error);
    if (error) {
        std::error_code ignored;
        fs::rename(aside, install_folder, ignored);
        return Error{"the update could not be moved into place: " + error.message()};
    }
    sync_path(install_folder.parent_path(), Kind::folder);
    // The new install is complete and in place: a failure to remove the old
    // one only leaves a leftover for the next update to clear.
    fs::remove_all(aside, error);
    return {};
}

// ".<name>." : the start of every name the update gives its own things.
std::string sibling_stem(const fs::path& install_folder) {
    std::string stem(1, '.');
    stem.append(install_folder.filename().string());
    stem.push_back('.');
    return stem;
}

fs::path update_sibling(const fs::path& install_folder, const std::string& purpose) {
    // Twelve random hex digits: the first eight and the four after the first
    // hyphen of a random UUID.
    const std::string random = new_uuid_v4();
    std::string name = sibling_stem(install_folder);
    name.append(purpose);
    name.push_back('-');
    name.append(random, 0, 8);
    name.append(random, 9, 4);
    return install_folder.parent_path() / name;
}

void remove_update_leftovers(const fs::path& install_folder) {
    const std::string stem = sibling_stem(install_folder);
    std::error_code error;
    for (fs::directory_iterator it(install_folder.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (const char* purpose : {"download-", "new-", "old-"}) {
            if (name.starts_with(stem + purpose)) {
                std::error_code ignored;
                fs::remove_all(it->path(), ignored);
            }
        }
    }
}

} // namespace brenlo
