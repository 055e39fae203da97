#pragma once
// The mark by which an install folder is known to be Brenlo's own, and so
// safe to replace whole: the install rules and the release tarball write
// share/brenlo/install.json, naming the application, its version and every
// file they put in the folder. A folder that holds anything else (a shared
// prefix such as ~/.local, with other programs and people's data in it) is
// never replaced.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace brenlo {

inline constexpr const char* install_marker_path = "share/brenlo/install.json";
inline constexpr const char* install_marker_app = "app.brenlo";

struct InstallMarker {
    std::string app;
    std::string version;
    std::vector<std::filesystem::path> files; // relative to the folder
};

Result<InstallMarker> read_install_marker(const std::filesystem::path& folder);

// The marker of `folder` when the folder is Brenlo's own install: its marker
// names this application, and every entry of the folder is the marker, a
// file the marker lists (a regular file, not a link) or a folder on the way
// to one. Otherwise why not.
Result<InstallMarker> own_install(const std::filesystem::path& folder);

} // namespace brenlo
