/*
 * Decides whether a folder is wholly this application's install. The marker is read and checked
 * for form first, then the folder is walked and each entry compared with the marker's list. The
 * comparison runs one way: an entry that is not listed refuses the folder, while a listed file
 * that is missing does not.
 */
#include "core/update_marker.hpp"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "core/records.hpp"

namespace brenlo {
namespace fs = std::filesystem;
namespace {

// 1,048,576 bytes; the marker is read into memory whole.
constexpr std::uintmax_t max_marker_bytes = 1 << 20;

// Listed paths are later compared with walked ones part by part, so they must be in plain form.
// "bin/x" passes; "/bin/x", "../x", "./x" and "bin/" do not, the last for its empty final part.
bool is_plain_relative(const fs::path& path) {
    if (path.empty() || path.is_absolute()) return false;
    for (const auto& part : path) {
        if (part == ".." || part == "." || part.empty()) return false;
    }
    return true;
}

} // namespace

Result<InstallMarker> read_install_marker(const fs::path& folder) {
    const fs::path file = folder / install_marker_path;
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    if (error || !fs::is_regular_file(status)) {
        return Error{"the folder " + folder.string() + " holds no " + install_marker_path};
    }
    // On failure file_size returns the largest value, which the limit refuses too.
    if (fs::file_size(file, error) > max_marker_bytes || error) {
        return Error{std::string(install_marker_path) + " is too large"};
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const Json json = Json::parse(text.str(), nullptr, false);
    const Error unreadable{std::string(install_marker_path) + " of " + folder.string() + " is not readable"};
    // Text that does not parse gives a discarded value, which is no object either.
    if (!json.is_object()) return unreadable;
    const auto app = json.find("app");
    const auto version = json.find("version");
    const auto files = json.find("files");
    if (app == json.end() || !app->is_string() || version == json.end() || !version->is_string() ||
        files == json.end() || !files->is_array()) {
        return unreadable;
    }
    InstallMarker marker{app->get<std::string>(), version->get<std::string>(), {}};
    for (const Json& entry : *files) {
        if (!entry.is_string() || !is_plain_relative(entry.get<std::string>())) return unreadable;
        marker.files.emplace_back(entry.get<std::string>());
    }
    return marker;
}

Result<InstallMarker> own_install(const fs::path& folder) {
    auto marker = read_install_marker(folder);
    if (!marker) return marker;
    if (marker->app != install_marker_app) {
        return Error{folder.string() + " is the install folder of " + marker->app + ", not of Brenlo"};
    }
    std::set<fs::path> files(marker->files.begin(), marker->files.end());
    files.insert(install_marker_path);
    std::set<fs::path> folders;
    for (const fs::path& file : files) {
        // "share/brenlo/install.json" adds "share/brenlo" and "share". The loop ends because a
        // relative path runs out; the parent of "/" is "/" again, so an absolute one would not.
        for (fs::path up = file.parent_path(); !up.empty(); up = up.parent_path()) folders.insert(up);
    }
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
        if (error) break;
        const fs::path relative = it->path().lexically_relative(folder);
        const auto status = it->symlink_status(error);
        if (error) break;
        // Links are not followed, so a link is neither folder nor regular file here and counts as
        // unknown, even under a listed name. An unlisted empty folder is refused as well.
        const bool known = fs::is_directory(status) ? folders.contains(relative)
                                                    : fs::is_regular_file(status) && files.contains(relative);
        if (!known) {
            return Error{folder.string() + " holds " + relative.string() +
                         ", which Brenlo did not put there: it is not Brenlo's own install folder"};
        }
    }
    // A failed open or step can end the walk early, so the error is tested before the folder is
    // accepted.
    if (error) {
        return Error{"the install folder " + folder.string() + " could not be read: " + error.message()};
    }
    return marker;
}

} // namespace brenlo
