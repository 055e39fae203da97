/*
 * Turns the feed's JSON answer into a Release and fills the feed's address from a template. Text
 * passes through release_from_feed_text to release_from_feed, which settles whether the version is
 * newer before it looks for a download. The download comes from the per-platform table or from the
 * top level, and both routes end in with_download, which checks the signature's length and the
 * size. An empty optional means there is nothing newer, while an Error means the answer could not
 * be used.
 */
#include "core/update_feed.hpp"

#include <utility>

namespace brenlo {
namespace {

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes. A "+" in a
// version must not reach the URL bare: "1.2.0+5" becomes "1.2.0%2B5".
std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Plain char may be signed, and a negative value shifted right would index before the
        // start of `digits`. As unsigned, 0xC3 gives digits[12] and digits[3], "C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        }
    }
    return encoded;
}

// Length of one brace at `at`, written as it is or percent-encoded; 0 when
// there is none.
std::size_t brace_at(std::string_view text, std::size_t at, char brace) {
    if (at < text.size() && text[at] == brace) {
        return 1;
    }
    // "{" is 0x7B and "}" is 0x7D, so the two escapes differ in the last digit alone. Adding 'a' -
    // 'A' to it accepts the lower-case form, "%7b", as well.
    const char hex = brace == '{' ? 'B' : 'D';
    if (at + 2 < text.size() && text[at] == '%' && text[at + 1] == '7' &&
        (text[at + 2] == hex || text[at + 2] == hex + ('a' - 'A'))) {
        return 3;
    }
    return 0;
}

// Length of two braces in a row, or 0 unless both are there. Each may be written its own way:
// "{%7B" gives 1 + 3 = 4.
std::size_t braces_at(std::string_view text, std::size_t at, char brace) {
    const std::size_t first = brace_at(text, at, brace);
    const std::size_t second = first != 0 ? brace_at(text, at + first, brace) : 0;
    return second != 0 ? first + second : 0;
}

// The pointer leads into `object` and holds only while that object lives unchanged. A missing key
// and a value of another type both give null.
const std::string* string_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The archive's size as the feed states it: absent, or a whole number of bytes.
Result<std::optional<std::uint64_t>> size_field(const Json& object) {
    const auto found = object.find("size");
    if (found == object.end() || found->is_null()) return std::optional<std::uint64_t>{};
    // The parser stores a whole number without a sign as unsigned, so -5, 12.5, "12" and 0 all end
    // in the error below.
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() == 0) {
        return Error{"the `size` field of the updater response is not a number of bytes"};
    }
    return std::optional<std::uint64_t>{found->get<std::uint64_t>()};
}

// `url` and `signature` still point into the feed's JSON and are copied here, after the length
// check, so the finished Release no longer depends on the feed.
Result<std::optional<Release>> with_download(Release release, const std::string& url, const std::string& signature,
                                             const Json& entry) {
    if (signature.size() > max_signature_bytes) {
        return Error{"the `signature` field of the updater response is longer than " +
                     std::to_string(max_signature_bytes) + " bytes"};
    }
    BRENLO_TRY_VALUE(release.size, size_field(entry));
    release.url = url;
    release.signature = signature;
    return std::optional<Release>{std::move(release)};
}

// The download of the first target that names one, when the feed lists
// downloads per platform.
Result<std::optional<Release>> with_platform_download(Release release, const Json& platforms,
                                                      const UpdatePlatform& platform) {
    if (!platforms.is_object()) {
        return Error{"the `platforms` field of the updater response is not an object"};
    }
    const auto targets = target_texts(platform);
    // The more specific target wins: for linux, x86_64 and deb, "linux-x86_64-deb" is looked up
    // before "linux-x86_64".
    for (const std::string& target : targets) {
        const auto entry = platforms.find(target);
        if (entry == platforms.end() || !entry->is_object()) {
            continue;
        }
        const std::string* url = string_field(*entry, "url");
        const std::string* signature = string_field(*entry, "signature");
        if (url != nullptr && signature != nullptr) {
            // An entry that lacks either string is passed over for the next target. Once both are
            // found the choice is final: an overlong signature or a bad size is then an error, not
            // a reason to try the next one.
            return with_download(std::move(release), *url, *signature, *entry);
        }
    }
    return Error{"the updater response offers nothing for " + targets.front() + " or " + targets.back()};
}

} // namespace

std::vector<std::string> target_texts(const UpdatePlatform& platform) {
    const std::string os_arch = platform.os + "-" + platform.arch;
    return {os_arch + "-" + platform.bundle, os_arch};
}

std::string fill_feed_placeholders(std::string_view url, const std::string& current_version,
                                   const UpdatePlatform& platform) {
    const std::pair<std::string_view, std::string> values[] = {
        {"current_version", current_version},
        {"target", platform.os},
        {"arch", platform.arch},
        {"bundle_type", platform.bundle},
    };
    std::string filled;
    std::size_t at = 0;
    // One pass from left to right, and inserted values are not scanned again. With "/{{arch}}/x",
    // at 1 the opening takes 2, the name 4 and the closing 2, so reading goes on at 9.
    while (at < url.size()) {
        bool replaced = false;
        if (const std::size_t open = braces_at(url, at, '{'); open != 0) {
            for (const auto& [name, value] : values) {
                const std::size_t after_name = at + open + name.size();
                // Near the end of the URL substr gives a shorter piece, which cannot equal the
                // name, so `after_name` is not used when it lies past the end.
                if (url.substr(at + open, name.size()) != name) {
                    continue;
                }
                // Without the closing braces a name that merely starts alike, as in
                // "{{target_x}}", would be replaced too.
                if (const std::size_t close = braces_at(url, after_name, '}'); close != 0) {
                    filled += percent_encode(value);
                    at = after_name + close;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            // Moving on by a single character keeps unknown placeholders as written and still
            // finds one that starts a brace later, as in "{{{arch}}".
            filled += url[at++];
        }
    }
    return filled;
}

Result<std::optional<Release>> release_from_feed(const Json& feed, const SemVer& current,
                                                 const UpdatePlatform& platform) {
    if (!feed.is_object()) {
        return Error{"the updater response is not a JSON object"};
    }
    const std::string* version_text = string_field(feed, "version");
    if (version_text == nullptr) {
        version_text = string_field(feed, "name");
    }
    if (version_text == nullptr) {
        return Error{"the `version` field was not set on the updater response"};
    }
    const auto version = parse_semver(*version_text);
    if (!version) {
        return Error{"the version \"" + *version_text + "\" of the updater response is not a semantic version"};
    }
    // An equal version counts as not newer. This comes before the download fields are read, so an
    // old release with no download for this platform is no error.
    if (*version <= current) {
        return std::optional<Release>{};
    }

    Release release;
    release.version = to_string(*version);
    // Notes and date are extras: a value that is not a string is dropped without failing the
    // release.
    if (const std::string* notes = string_field(feed, "notes")) {
        release.notes = *notes;
    }
    if (const std::string* pub_date = string_field(feed, "pub_date")) {
        release.pub_date = *pub_date;
    }

    // A null `platforms` counts as absent. Otherwise the table alone decides, and a top-level
    // `url` is not used even when no target matches.
    if (const auto platforms = feed.find("platforms"); platforms != feed.end() && !platforms->is_null()) {
        return with_platform_download(std::move(release), *platforms, platform);
    }
    const std::string* url = string_field(feed, "url");
    if (url == nullptr) {
        return Error{"the `url` field was not set on the updater response"};
    }
    const std::string* signature = string_field(feed, "signature");
    if (signature == nullptr) {
        return Error{"the `signature` field was not set on the updater response"};
    }
    return with_download(std::move(release), *url, *signature, feed);
}

Result<std::optional<Release>> release_from_feed_text(std::string_view text, const SemVer& current,
                                                      const UpdatePlatform& platform) {
    // With exceptions switched off, bad JSON comes back as a discarded value, which has to be
    // tested before use.
    const Json feed = Json::parse(text, nullptr, false);
    if (feed.is_discarded()) {
        return Error{"the updater response is not JSON"};
    }
    return release_from_feed(feed, current, platform);
}

// The url, signature and size are left out.
OrderedJson to_json(const Release& release) {
    OrderedJson json = {{"version", release.version}};
    if (release.notes) {
        json["notes"] = *release.notes;
    }
    if (release.pub_date) {
        json["pubDate"] = *release.pub_date;
    }
    return json;
}

} // namespace brenlo
