#include "core/store_paths.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>

#include <sys/stat.h>

namespace brenlo {

namespace fs = std::filesystem;

namespace {

// Built by appending: GCC 12 at -O3 warns falsely about "." + name.
std::string hidden_sibling(const fs::path& file, const char* suffix) {
    std::string name(1, '.');
    name += file.filename().string();
    name += suffix;
    return name;
}

std::string utc_stamp_now() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto day = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{now - day};
    char buffer[32];
    // The buffer holds the longest stamp a four-digit year gives.
    (void)std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
    return buffer;
}

} // namespace

fs::path whole_path(const fs::path& file) {
    std::error_code error;
    const auto absolute = fs::absolute(file, error);
    return (error ? file : absolute).lexically_normal();
}

Result<fs::path> write_target(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
    // The person linked the store elsewhere (a synced or backed-up folder):
    // the file the link leads to is the one replaced, in its own folder, and
    // the link stays. A link that leads nowhere is never replaced by a file.
    std::error_code error;
    fs::path target = fs::canonical(file, error);
    if (error) {
        const std::string why = error == std::errc::too_many_symbolic_link_levels ? "its links go round in a loop"
                                : error == std::errc::no_such_file_or_directory ? "the file it links to does not exist"
                                                                                : error.message();
        return Error{"Brenlo does not save its store: " + file.string() + " is a symbolic link, and " + why + "."};
    }
    return target;
}

fs::path lock_path(const fs::path& file) { return file.parent_path() / hidden_sibling(file, ".lock"); }

bool is_temporary_of(const fs::path& file, std::string_view name) {
    // ".<name>." and six characters of mkstemp's.
    const std::string prefix = hidden_sibling(file, ".");
    const auto dot = name.rfind('.');
    return name.starts_with(prefix) && dot >= prefix.size() - 1 && name.size() - dot == 7;
}

fs::path aside_name(const fs::path& file, const std::string& utc_stamp) {
    return file.parent_path() / (file.filename().string() + ".unreadable-" + utc_stamp);
}

fs::path unsaved_name(const fs::path& file, const std::string& utc_stamp) {
    return file.parent_path() / (file.filename().string() + ".unsaved-" + utc_stamp);
}

fs::path free_name(const fs::path& file, StampedName name) {
    const std::string stamp = utc_stamp_now();
    auto target = name(file, stamp);
    std::error_code error;
    for (int n = 2; fs::exists(target, error) || fs::is_symlink(target, error); ++n) {
        target = name(file, stamp + "-" + std::to_string(n));
    }
    return target;
}

} // namespace brenlo
