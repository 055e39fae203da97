#pragma once
// The update feed: the address asked, and the release read from its answer.
// Pure: no network, no files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/platform.hpp"
#include "core/records.hpp"
#include "core/update_version.hpp"

namespace brenlo {

// The feed is read up to this size, and a release's signature text up to this.
inline constexpr std::size_t max_feed_bytes = 1 << 20;
inline constexpr std::size_t max_signature_bytes = 16 << 10;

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
// The same from the feed's text.
Result<std::optional<Release>> release_from_feed_text(std::string_view text, const SemVer& current,
                                                      const UpdatePlatform& platform);

// What the page is told: version, notes and pubDate, absent fields left out.
OrderedJson to_json(const Release& release);

} // namespace brenlo
