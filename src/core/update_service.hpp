#pragma once
// The update service: asks the update feed whether a newer version is
// offered, and downloads, verifies and installs it in place of the install
// folder the program runs from. The new version runs from the next start.
//
// Where the program cannot replace its own install folder (update_settings.hpp,
// update_marker.hpp), the check answers that no update is offered, without
// asking the network.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/update_feed.hpp"
#include "core/update_settings.hpp"

namespace brenlo {

// Blocking; call it off the main thread.
Result<std::optional<Release>> check_for_update(const UpdateSettings& settings, const std::string& current_version);

struct Installed {
    std::string version;
    std::filesystem::path install_folder;
};

// Blocking; call it off the main thread. The signature is checked before
// anything is unpacked; on any failure the install folder stays as it was.
Result<Installed> download_and_install(const UpdateSettings& settings, const Release& release);

} // namespace brenlo
