/*
 * Asks the feed for a newer release and installs one. check_for_update only reads: it looks at the
 * settings and the install's marker before it uses the network. download_and_install plans,
 * downloads, verifies, unpacks and replaces in that order, and the install folder itself changes
 * only in the last step. The archive and the unpacked folder get temporary names beside the
 * install folder, and guards remove them on success and failure alike.
 */
#include "core/update_service.hpp"

#include <algorithm>
#include <system_error>

#include "core/http.hpp"
#include "core/update_install.hpp"
#include "core/update_marker.hpp"
#include "core/update_signature.hpp"

namespace brenlo {
namespace fs = std::filesystem;
namespace {

// Compares parsed versions, not spellings. A text that does not parse equals nothing, not even
// itself.
bool same_version(const std::string& a, const std::string& b) {
    const auto first = parse_semver(a);
    const auto second = parse_semver(b);
    return first && second && *first == *second;
}

// 204 lies in this range too, so check_for_update has to test for it first.
bool is_success(long status) { return status >= 200 && status <= 299; }

// Removes a temporary file or folder on every way out.
struct RemoveOnExit {
    fs::path path;
    // The path need not exist: remove_all treats a missing one as nothing to do, so a guard can be
    // set up before its file is written. The error_code form reports a failure without throwing,
    // which a destructor must not do.
    ~RemoveOnExit() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

HttpRequest feed_request(const UpdateSettings& settings, const std::string& current_version,
                         const UpdatePlatform& platform) {
    HttpRequest request;
    request.url = fill_feed_placeholders(settings.feed_url, current_version, platform);
    request.headers = {{"Accept", "application/json"}};
    request.user_agent = "brenlo-updater/" + current_version;
    request.connect_timeout = std::chrono::seconds(10);
    request.read_timeout = std::chrono::seconds(30);
    request.total_timeout = std::chrono::seconds(60);
    request.max_body_bytes = max_feed_bytes;
    request.ca_file = settings.ca_file;
    return request;
}

// Sets no total_timeout, unlike feed_request, and names the release's version as user agent, not
// the running one. With a ceiling of 500, a stated size of 80 limits the body to 80; a size of 900
// or none at all gives 500.
HttpRequest download_request(const UpdateSettings& settings, const Release& release) {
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
    return request;
}

// What an install checks before it fetches anything.
struct InstallPlan {
    MinisignPublicKey key;
    MinisignSignature signature;
    SemVer version;
};

// Reads the install folder and its marker again instead of relying on an earlier check_for_update,
// since the folder may have changed in between. Nothing has been written or removed at this point,
// so a refusal leaves everything as it was.
Result<InstallPlan> plan_install(const UpdateSettings& settings, const Release& release) {
    if (!updates_possible(settings)) {
        return Error{"this installation is not updated by the program itself"};
    }
    BRENLO_TRY_VALUE(MinisignPublicKey key, parse_minisign_public_key(settings.public_key));
    BRENLO_TRY_VALUE(MinisignSignature signature, parse_minisign_signature(release.signature));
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
    // The release must be strictly newer than what is on disk. With 1.4.0 installed, 1.4.0 and
    // 1.3.9 are both refused, and so is a marker whose version does not parse.
    if (const auto installed = parse_semver(marker->version); !installed || !(*installed < *version)) {
        return Error{"the install folder already holds version " + marker->version};
    }
    return InstallPlan{key, std::move(signature), *version};
}

// The archive, downloaded to `file` and checked against its signature.
Status download_verified(const UpdateSettings& settings, const Release& release, const InstallPlan& plan,
                         const fs::path& file) {
    BRENLO_TRY_VALUE(const HttpResponse response, http_download(download_request(settings, release), file));
    if (!is_success(response.status)) {
        return Error{"the update download did not respond with a successful status code (" +
                     std::to_string(response.status) + ")"};
    }
    // Has to follow the complete download and come before unpacking. The planned version goes
    // along with the key, the signature and the file.
    BRENLO_TRY(verify_update_file(plan.key, plan.signature, file, plan.version));
    return {};
}

// The archive unpacked into the empty folder `into`: the new install folder,
// once it has shown to be a complete one of the release's version.
Result<fs::path> unpack_checked(const fs::path& archive, const fs::path& into, const Release& release) {
    BRENLO_TRY_VALUE(fs::path folder, unpack_update_archive(archive, into));
    // The same test an existing install must pass, so a folder that holds files its marker does
    // not list is turned away before it is put in place.
    const auto marker = own_install(folder);
    if (!marker) {
        return Error{"the update is not a complete install folder: " + marker.error()};
    }
    // The version in the feed is only a statement about the archive; the marker inside shows what
    // was really unpacked.
    if (!same_version(marker->version, release.version)) {
        return Error{"the update's folder holds version " + marker->version + ", not " + release.version};
    }
    return folder;
}

} // namespace

Result<std::optional<Release>> check_for_update(const UpdateSettings& settings, const std::string& current_version) {
    const std::optional<Release> none;
    if (!updates_possible(settings)) {
        return none;
    }
    // Only the running version's own install is replaced; once an update has
    // put another version's folder in its place, the next start checks.
    const auto marker = own_install(settings.install_folder);
    // A folder that is not the program's own gives no update, not an error, and the feed is not
    // asked.
    if (!marker || !same_version(marker->version, current_version)) {
        return none;
    }
    // The key itself is not needed for the check. Parsing it here reports a malformed one now and
    // not first at the install.
    BRENLO_TRY(parse_minisign_public_key(settings.public_key));
    const auto current = parse_semver(current_version);
    if (!current) {
        return Error{"the running version \"" + current_version + "\" is not a semantic version"};
    }
    const UpdatePlatform platform = update_platform();
    BRENLO_TRY_VALUE(const HttpResponse response, http_send(feed_request(settings, current_version, platform)));
    // The feed's way to say there is nothing new. It carries no body, so parsing it as JSON would
    // fail.
    if (response.status == 204) {
        return none;
    }
    if (!is_success(response.status)) {
        return Error{"update endpoint did not respond with a successful status code"};
    }
    return release_from_feed_text(response.body, *current, platform);
}

Result<Installed> download_and_install(const UpdateSettings& settings, const Release& release) {
    BRENLO_TRY_VALUE(const InstallPlan plan, plan_install(settings, release));
    const fs::path& install = settings.install_folder;
    // Runs after the plan, so a refused install removes nothing, and before the two names below
    // are in use, since it would delete those as well.
    remove_update_leftovers(install);

    const RemoveOnExit download{update_sibling(install, "download")};
    BRENLO_TRY(download_verified(settings, release, plan, download.path));

    const RemoveOnExit unpacked{update_sibling(install, "new")};
    std::error_code error;
    // False also when the path already exists, so what follows is sure of a new, empty folder, as
    // unpack_update_archive requires. It lies beside the install folder because a rename cannot
    // cross file systems.
    if (!fs::create_directory(unpacked.path, error)) {
        return Error{"a folder for the update could not be made beside " + install.string()};
    }
    BRENLO_TRY_VALUE(const fs::path new_folder, unpack_checked(download.path, unpacked.path, release));
    // On success the new folder has been renamed out of `unpacked`, so that guard finds only the
    // outer folder left to remove. On failure it clears whatever is still there.
    BRENLO_TRY(replace_install_folder(install, new_folder, settings.program));
    return Installed{release.version, install};
}

} // namespace brenlo
