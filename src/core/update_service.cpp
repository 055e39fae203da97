#include "core/update_service.hpp"

#include "core/context.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/http.hpp"
#include "core/update_install.hpp"
#include "core/update_marker.hpp"
#include "core/update_signature.hpp"

namespace brenlo {
namespace fs = std::filesystem;
namespace {

#ifndef BRENLO_BUILD_UPDATE_FEED_URL
#define BRENLO_BUILD_UPDATE_FEED_URL ""
#endif
#ifndef BRENLO_BUILD_UPDATE_PUBKEY
#define BRENLO_BUILD_UPDATE_PUBKEY ""
#endif

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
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
    const char hex = brace == '{' ? 'B' : 'D';
    if (at + 2 < text.size() && text[at] == '%' && text[at + 1] == '7' &&
        (text[at + 2] == hex || text[at + 2] == hex + ('a' - 'A'))) {
        return 3;
    }
    return 0;
}

std::size_t braces_at(std::string_view text, std::size_t at, char brace) {
    const std::size_t first = brace_at(text, at, brace);
    const std::size_t second = first != 0 ? brace_at(text, at + first, brace) : 0;
    return second != 0 ? first + second : 0;
}

const std::string* string_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The folder is replaced by renaming within its parent, so the person must be
// able to write there; an install that needs administrator rights is left to
// whoever installed it.
bool updates_possible(const UpdateSettings& settings) {
    return !settings.feed_url.empty() && !settings.public_key.empty() && !settings.install_folder.empty() &&
           !is_system_install(settings.install_folder) &&
           ::access(settings.install_folder.parent_path().c_str(), W_OK) == 0;
}

bool same_version(const std::string& a, const std::string& b) {
    const auto first = parse_semver(a);
    const auto second = parse_semver(b);
    return first && second && *first == *second;
}

// The archive's size as the feed states it: absent, or a whole number of bytes.
Result<std::optional<std::uint64_t>> size_field(const Json& object) {
    const auto found = object.find("size");
    if (found == object.end() || found->is_null()) return std::optional<std::uint64_t>{};
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() == 0) {
        return Error{"the `size` field of the updater response is not a number of bytes"};
    }
    return std::optional<std::uint64_t>{found->get<std::uint64_t>()};
}

Result<std::optional<Release>> with_download(Release release, const std::string& url, const std::string& signature,
                                             const Json& entry) {
    if (signature.size() > max_signature_bytes) {
        return Error{"the `signature` field of the updater response is longer than " +
                     std::to_string(max_signature_bytes) + " bytes"};
    }
    auto size = size_field(entry);
    if (!size) return Error{size.error()};
    release.url = url;
    release.signature = signature;
    release.size = *size;
    return std::optional<Release>{std::move(release)};
}

// Removes a temporary file or folder on every way out.
struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

UpdateSettings update_settings_from_build() {
    UpdateSettings settings;
    settings.feed_url = build_setting("BRENLO_UPDATE_FEED_URL", BRENLO_BUILD_UPDATE_FEED_URL);
    settings.public_key = build_setting("BRENLO_UPDATE_PUBKEY", BRENLO_BUILD_UPDATE_PUBKEY);
    settings.ca_file = build_setting("BRENLO_UPDATE_CA_FILE", "");
    // Only Linux names the running program this way; elsewhere the read fails
    // and the program is treated as not relocatable.
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        locate_install(settings, executable);
    }
    return settings;
}

void locate_install(UpdateSettings& settings, const fs::path& executable) {
    settings.install_folder.clear();
    settings.program.clear();
    const fs::path bin = executable.parent_path();
    // The root itself is never an install folder to replace.
    if (executable.is_absolute() && bin.filename() == "bin" && bin.parent_path().has_filename()) {
        settings.install_folder = bin.parent_path();
        settings.program = fs::path("bin") / executable.filename();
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

UpdatePlatform this_platform() {
    UpdatePlatform platform;
#if defined(__APPLE__)
    platform.os = "darwin";
    platform.bundle = "app";
#else
    platform.os = "linux";
    platform.bundle = "tar";
#endif
#if defined(__x86_64__)
    platform.arch = "x86_64";
#elif defined(__aarch64__)
    platform.arch = "aarch64";
#elif defined(__i386__)
    platform.arch = "i686";
#elif defined(__arm__)
    platform.arch = "armv7";
#else
    platform.arch = "unknown";
#endif
    return platform;
}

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
    while (at < url.size()) {
        bool replaced = false;
        if (const std::size_t open = braces_at(url, at, '{'); open != 0) {
            for (const auto& [name, value] : values) {
                const std::size_t after_name = at + open + name.size();
                if (url.substr(at + open, name.size()) != name) {
                    continue;
                }
                if (const std::size_t close = braces_at(url, after_name, '}'); close != 0) {
                    filled += percent_encode(value);
                    at = after_name + close;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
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
    if (*version <= current) {
        return std::optional<Release>{};
    }

    Release release;
    release.version = to_string(*version);
    if (const std::string* notes = string_field(feed, "notes")) {
        release.notes = *notes;
    }
    if (const std::string* pub_date = string_field(feed, "pub_date")) {
        release.pub_date = *pub_date;
    }

    const auto platforms = feed.find("platforms");
    if (platforms != feed.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            return Error{"the `platforms` field of the updater response is not an object"};
        }
        const auto targets = target_texts(platform);
        for (const std::string& target : targets) {
            const auto entry = platforms->find(target);
            if (entry == platforms->end() || !entry->is_object()) {
                continue;
            }
            const std::string* url = string_field(*entry, "url");
            const std::string* signature = string_field(*entry, "signature");
            if (url != nullptr && signature != nullptr) {
                return with_download(std::move(release), *url, *signature, *entry);
            }
        }
        return Error{"the updater response offers nothing for " + targets.front() + " or " + targets.back()};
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

Result<std::optional<Release>> check_for_update(const UpdateSettings& settings, const std::string& current_version) {
    if (!updates_possible(settings)) {
        return std::optional<Release>{};
    }
    // Only the running version's own install is replaced; once an update has
    // put another version's folder in its place, the next start checks.
    const auto marker = own_install(settings.install_folder);
    if (!marker || !same_version(marker->version, current_version)) {
        return std::optional<Release>{};
    }
    if (auto key = parse_minisign_public_key(settings.public_key); !key) {
        return Error{key.error()};
    }
    const auto current = parse_semver(current_version);
    if (!current) {
        return Error{"the running version \"" + current_version + "\" is not a semantic version"};
    }
    const UpdatePlatform platform = this_platform();

    HttpRequest request;
    request.url = fill_feed_placeholders(settings.feed_url, current_version, platform);
    request.headers = {{"Accept", "application/json"}};
    request.user_agent = "brenlo-updater/" + current_version;
    request.connect_timeout = std::chrono::seconds(10);
    request.read_timeout = std::chrono::seconds(30);
    request.total_timeout = std::chrono::seconds(60);
    request.max_body_bytes = max_feed_bytes;
    request.ca_file = settings.ca_file;
    auto response = http_send(request);
    if (!response) {
        return Error{response.error()};
    }
    if (response->status == 204) {
        return std::optional<Release>{};
    }
    if (response->status < 200 || response->status > 299) {
        return Error{"update endpoint did not respond with a successful status code"};
    }
    const Json feed = Json::parse(response->body, nullptr, false);
    if (feed.is_discarded()) {
        return Error{"the updater response is not JSON"};
    }
    return release_from_feed(feed, *current, platform);
}

Result<Installed> download_and_install(const UpdateSettings& settings, const Release& release) {
    if (!updates_possible(settings)) {
        return Error{"this installation is not updated by the program itself"};
    }
    const auto key = parse_minisign_public_key(settings.public_key);
    if (!key) {
        return Error{key.error()};
    }
    const auto signature = parse_minisign_signature(release.signature);
    if (!signature) {
        return Error{signature.error()};
    }
    const auto version = parse_semver(release.version);
    if (!version) {
        return Error{"the version \"" + release.version + "\" of the update is not a semantic version"};
    }
    const fs::path& install = settings.install_folder;
    std::error_code error;
    if (!fs::is_directory(install, error)) {
        return Error{"the install folder " + install.string() + " is not there"};
    }
    const auto marker = own_install(install);
    if (!marker) {
        return Error{"this installation is not updated by the program itself: " + marker.error()};
    }
    if (const auto installed = parse_semver(marker->version); !installed || !(*installed < *version)) {
        return Error{"the install folder already holds version " + marker->version};
    }
    remove_update_leftovers(install);

    const RemoveOnExit download{update_sibling(install, "download")};
    HttpRequest request;
    request.url = release.url;
    request.user_agent = "brenlo-updater/" + release.version;
    request.connect_timeout = std::chrono::seconds(10);
    request.read_timeout = std::chrono::seconds(30);
    request.ca_file = settings.ca_file;
    // Nothing larger than the feed says, and never more than the ceiling:
    // the feed is not signed, the archive is checked only once it is here.
    request.max_body_bytes = static_cast<std::size_t>(
        std::min(release.size.value_or(settings.max_archive_bytes), settings.max_archive_bytes));
    const auto response = http_download(request, download.path);
    if (!response) {
        return Error{response.error()};
    }
    if (response->status < 200 || response->status > 299) {
        return Error{"the update download did not respond with a successful status code (" +
                     std::to_string(response->status) + ")"};
    }
    if (auto verified = verify_update_file(*key, *signature, download.path, *version); !verified) {
        return Error{verified.error()};
    }

    const RemoveOnExit unpacked{update_sibling(install, "new")};
    if (!fs::create_directory(unpacked.path, error)) {
        return Error{"a folder for the update could not be made beside " + install.string()};
    }
    const auto new_folder = unpack_update_archive(download.path, unpacked.path);
    if (!new_folder) {
        return Error{new_folder.error()};
    }
    const auto new_marker = own_install(*new_folder);
    if (!new_marker) {
        return Error{"the update is not a complete install folder: " + new_marker.error()};
    }
    if (!same_version(new_marker->version, release.version)) {
        return Error{"the update's folder holds version " + new_marker->version + ", not " + release.version};
    }
    const auto replaced = replace_install_folder(install, *new_folder, settings.program);
    if (!replaced) {
        return Error{replaced.error()};
    }
    return Installed{release.version, install};
}

} // namespace brenlo
