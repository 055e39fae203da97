#pragma once
// Semantic versions (major.minor.patch[-prerelease][+build]) as the update
// feed writes them, and their order.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenlo {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease; // dot-separated identifiers, empty when none
    std::vector<std::string> build;      // dot-separated identifiers, empty when none
};

// Strict semver 2.0 text, except that any leading letters "v" are skipped.
// Anything else (missing parts, leading zeros in numbers, empty or foreign
// identifiers, overflow) is no version.
std::optional<SemVer> parse_semver(std::string_view text);

// The canonical text, without the leading "v".
std::string to_string(const SemVer& version);

// Semver 2.0 precedence, then build metadata as the last tie-breaker, so that
// two versions compare equal only when they are the same text: a version
// without build metadata comes before one with it, and build identifiers are
// compared one by one like prerelease identifiers (numbers as numbers and
// before words, words in ASCII order, a shorter list first when it is a
// prefix of the other).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool operator==(const SemVer& a, const SemVer& b) { return std::is_eq(compare(a, b)); }
inline std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) { return compare(a, b); }

} // namespace brenlo
