#include "core/update_settings.hpp"

#include <unistd.h>

#include <system_error>

#include "core/context.hpp"
#include "core/system.hpp"

// Set by the build for this file alone: the update feed and its signing key.
#ifndef BRENLO_BUILD_UPDATE_FEED_URL
#define BRENLO_BUILD_UPDATE_FEED_URL ""
#endif
#ifndef BRENLO_BUILD_UPDATE_PUBKEY
#define BRENLO_BUILD_UPDATE_PUBKEY ""
#endif

namespace brenlo {
namespace fs = std::filesystem;

UpdateSettings update_settings_from_build(SettingsSource source) {
    UpdateSettings settings;
    settings.feed_url = build_setting("BRENLO_UPDATE_FEED_URL", BRENLO_BUILD_UPDATE_FEED_URL, source);
    settings.public_key = build_setting("BRENLO_UPDATE_PUBKEY", BRENLO_BUILD_UPDATE_PUBKEY, source);
    // Only whom the feed's secure channel trusts, in every build: what is
    // installed is still checked against the build's own key, from its own feed.
    settings.ca_file = build_setting("BRENLO_UPDATE_CA_FILE", "", SettingsSource::build_or_environment);
    // A program whose own path is unknown is treated as not relocatable.
    if (const auto program = running_program_path()) {
        locate_install(settings, *program);
    }
    return settings;
}

void locate_install(UpdateSettings& settings, const fs::path& executable) {
    settings.install_folder.clear();
    settings.program.clear();
    if (!executable.is_absolute()) return;
    const fs::path folder = executable.parent_path();
    // The root itself is never an install folder to replace.
    if (folder.filename() == "bin" && folder.parent_path().has_filename()) {
        settings.install_folder = folder.parent_path();
        settings.program = fs::path("bin") / executable.filename();
    }
    // The desktop program lives in lib/brenlo; bin/brenlo is what starts it.
    const fs::path lib = folder.parent_path();
    if (folder.filename() == "brenlo" && lib.filename() == "lib" && lib.parent_path().has_filename()) {
        settings.install_folder = lib.parent_path();
        settings.program = fs::path("bin") / "brenlo";
    }
}

bool is_system_install(const fs::path& folder) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(folder, error);
    if (error) {
        real = folder.lexically_normal();
    }
    auto part = real.begin();
    return part != real.end() && *part == "/" && ++part != real.end() && *part == "usr";
}

// The folder is replaced by renaming within its parent, so the person must be
// able to write there; an install that needs administrator rights is left to
// whoever installed it.
bool updates_possible(const UpdateSettings& settings) {
    return !settings.feed_url.empty() && !settings.public_key.empty() && !settings.install_folder.empty() &&
           !is_system_install(settings.install_folder) &&
           ::access(settings.install_folder.parent_path().c_str(), W_OK) == 0;
}

} // namespace brenlo
