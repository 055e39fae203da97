/*
 * Parses version text into numbers and identifier lists, writes it back and puts versions in
 * order. Parsing works from the end of the text: the build part is cut off, then the prerelease,
 * and what remains must be three numbers. Comparison goes the other way, from the major number to
 * the build identifiers, and stops at the first difference. The helpers keep no state and report
 * bad text as an empty optional or false.
 */
#include "core/update_version.hpp"

#include <algorithm>

namespace brenlo {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a next digit of 5 gives the largest 64-bit value and is
        // accepted, while 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one. The callers
// depend on this to refuse doubled, leading or trailing dots. The parts are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

enum class Identifiers { prerelease, build };

// Prerelease identifiers may not be numbers with leading zeros; build
// identifiers may.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, Identifiers kind) {
    std::vector<std::string> identifiers;
    for (std::string_view part : split(text, '.')) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return std::nullopt;
        }
        // "0" and "0a" pass as prerelease identifiers, "01" does not.
        if (kind == Identifiers::prerelease && is_digits(part) && part.size() > 1 && part[0] == '0') {
            return std::nullopt;
        }
        identifiers.emplace_back(part);
    }
    return identifiers;
}

// Takes the "-prerelease" or "+build" part off the end of the text. False
// when its identifiers do not parse; true, taking nothing, when it has none.
bool take_identifiers(std::string_view& text, Identifiers kind, std::vector<std::string>& identifiers) {
    // The first mark counts: "1.0.0-a-b" has the single prerelease identifier "a-b". A second '+'
    // lands among the build identifiers and is refused there, as is a mark with nothing after it.
    const std::size_t mark = text.find(kind == Identifiers::build ? '+' : '-');
    if (mark == std::string_view::npos) {
        return true;
    }
    auto parsed = parse_identifiers(text.substr(mark + 1), kind);
    if (!parsed) {
        return false;
    }
    identifiers = std::move(*parsed);
    text = text.substr(0, mark);
    return true;
}

std::string join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        // An empty `text` stands for "first part", which holds because parsed identifiers are
        // never empty.
        if (!text.empty()) {
            text += '.';
        }
        text += part;
    }
    return text;
}

// Numbers of any length compare as numbers: without leading zeros, the
// longer one is the greater.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_number = is_digits(a);
    const bool b_number = is_digits(b);
    if (a_number && b_number) {
        // "9" comes before "10" because it is shorter; comparing the characters alone would put it
        // after. Equal lengths can then be compared as text.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    // A number comes before a word, so "1" precedes "alpha".
    if (a_number != b_number) {
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifier(a[i], b[i]); std::is_neq(order)) {
            return order;
        }
    }
    // With all shared identifiers equal, the shorter list comes first: "alpha" before "alpha.1".
    return a.size() <=> b.size();
}

} // namespace

// For "v1.2.3-rc.1+b-5", the build step takes "b-5", the prerelease step takes "rc" and "1", and
// "1.2.3" is left for the numbers. Taking the prerelease first would split "1.2.3+b-5" inside its
// build part.
std::optional<SemVer> parse_semver(std::string_view text) {
    while (!text.empty() && text.front() == 'v') {
        text.remove_prefix(1);
    }
    SemVer version;
    // The build first: its identifiers may hold a '-'.
    if (!take_identifiers(text, Identifiers::build, version.build) ||
        !take_identifiers(text, Identifiers::prerelease, version.prerelease)) {
        return std::nullopt;
    }
    const auto numbers = split(text, '.');
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    const auto major = parse_number(numbers[0]);
    const auto minor = parse_number(numbers[1]);
    const auto patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string to_string(const SemVer& version) {
    std::string text =
        std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' + std::to_string(version.patch);
    if (!version.prerelease.empty()) {
        text += '-' + join(version.prerelease);
    }
    if (!version.build.empty()) {
        text += '+' + join(version.build);
    }
    return text;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) {
        return a.major <=> b.major;
    }
    if (a.minor != b.minor) {
        return a.minor <=> b.minor;
    }
    if (a.patch != b.patch) {
        return a.patch <=> b.patch;
    }
    // A release comes after its prereleases.
    if (a.prerelease.empty() != b.prerelease.empty()) {
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // Two releases both have empty lists here, which compare equal and leave the decision to the
    // build identifiers.
    if (const auto order = compare_identifiers(a.prerelease, b.prerelease); std::is_neq(order)) {
        return order;
    }
    // Equality is built on this function, so "1.0.0" and "1.0.0+5" are different versions, also
    // when a signed comment is matched against the offered version.
    return compare_identifiers(a.build, b.build);
}

} // namespace brenlo
