#pragma once
// The update service: asks the update feed whether a newer version is
// offered, and downloads, verifies and installs it in place of the install
// folder the program runs from. The new version runs from the next start.
//
// Updates replace a relocatable install folder (<folder>/bin/brenlo and what
// lies beside it) that is provably Brenlo's own (update_marker.hpp). A
// program that runs from elsewhere, from a system package under /usr in
// particular, from a shared prefix that holds other things, or from a folder
// the person may not replace, is updated by other means: there the check
// answers that no update is offered, without asking the network.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "core/result.hpp"
#include "core/update_version.hpp"

namespace brenlo {

struct UpdateSettings {
    std::string feed_url;                 // empty: no update checks
    std::string public_key;               // Base64 of the minisign public-key file
    std::filesystem::path install_folder; // empty: not a relocatable install
    std::filesystem::path program;        // the running program, relative to install_folder
    std::string ca_file;                  // PEM certificates to trust instead of the system's
    // The most an update download may be, whatever size the feed states;
    // where the feed states one, the download may not exceed that either.
    std::uint64_t max_archive_bytes = 256ull << 20;
};

// The feed is read up to this size, and a release's signature text up to this.
inline constexpr std::size_t max_feed_bytes = 1 << 20;
inline constexpr std::size_t max_signature_bytes = 16 << 10;

// The build's settings (CMake cache variables BRENLO_UPDATE_FEED_URL and
// BRENLO_UPDATE_PUBKEY), each overridden by the environment variable of the
// same name when it is set, even to an empty text; BRENLO_UPDATE_CA_FILE
// from the environment only. The install folder is the running program's.
UpdateSettings update_settings_from_build();

// <folder>/bin/<name> gives <folder> and "bin/<name>"; any other place gives
// empty paths.
void locate_install(UpdateSettings& settings, const std::filesystem::path& executable);

// True when the folder lies under /usr, where the package manager updates it.
bool is_system_install(const std::filesystem::path& folder);

struct UpdatePlatform {
    std::string os;     // "linux", "darwin"
    std::string arch;   // "x86_64", "aarch64", …
    std::string bundle; // "tar" on Linux, "app" on macOS
};

UpdatePlatform this_platform();

// The feed's target texts for a platform, in the order they are tried:
// os-arch-bundle, then os-arch.
std::vector<std::string> target_texts(const UpdatePlatform& platform);

// Replaces "{{current_version}}", "{{target}}" (the operating system),
// "{{arch}}" and "{{bundle_type}}", each brace written as it is or
// percent-encoded; the values are percent-encoded where a URL needs it.
std::string fill_feed_placeholders(std::string_view url, const std::string& current_version,
                                   const UpdatePlatform& platform);

struct Release {
    std::string version; // canonical semver text
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;             // Base64 of the minisign signature file
    std::optional<std::uint64_t> size; // the archive's bytes, when the feed states them
};

// Reads the feed's JSON release. Nothing when the version it offers is not
// newer than `current`.
Result<std::optional<Release>> release_from_feed(const Json& feed, const SemVer& current,
                                                 const UpdatePlatform& platform);

// What the page is told: version, notes and pubDate, absent fields left out.
OrderedJson to_json(const Release& release);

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
