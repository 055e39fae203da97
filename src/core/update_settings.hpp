#pragma once
// Where updates come from and where they go: the feed and the key the build
// names, and the install folder the program runs from.
//
// Updates replace a relocatable install folder (<folder>/bin/brenlo and what
// lies beside it) that is provably Brenlo's own (update_marker.hpp). A
// program that runs from elsewhere, from a system package under /usr in
// particular, from a shared prefix that holds other things, or from a folder
// the person may not replace, is updated by other means.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/context.hpp"

namespace brenlo {

struct UpdateSettings {
    std::string feed_url;                 // empty: no update checks
    std::string public_key;               // Base64 of the minisign public-key file
    std::filesystem::path install_folder; // empty: not a relocatable install
    std::filesystem::path program;        // the program that starts Brenlo, relative to install_folder
    std::string ca_file;                  // PEM certificates to trust instead of the system's
    // The most an update download may be, whatever size the feed states;
    // where the feed states one, the download may not exceed that either.
    std::uint64_t max_archive_bytes = 256ull << 20;
};

// The build's settings (CMake cache variables BRENLO_UPDATE_FEED_URL and
// BRENLO_UPDATE_PUBKEY); where `source` lets it (a build made for tests), each
// is overridden by the environment variable of the same name when it is set,
// even to an empty text. BRENLO_UPDATE_CA_FILE comes from the environment
// only. The install folder is the running program's.
UpdateSettings update_settings_from_build(SettingsSource source = built_settings_source());

// <folder>/bin/<name> gives <folder> and "bin/<name>"; any other place gives
// empty paths.
void locate_install(UpdateSettings& settings, const std::filesystem::path& executable);

// True when the folder lies under /usr, where the package manager updates it.
bool is_system_install(const std::filesystem::path& folder);

// Whether the settings name a feed, a key and an install folder the program
// may replace itself. It does not look into the folder (update_marker.hpp).
bool updates_possible(const UpdateSettings& settings);

} // namespace brenlo
