// The desktop program's side of brenlo-net.so: the functions of
// net_library.hpp, each loading the module the first time any is called.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/net_library.hpp"
#include "core/system.hpp"

namespace brenlo {
namespace fs = std::filesystem;
namespace {

// The module's table, when the module is Brenlo's own of this very version:
// an install updated while this program runs holds the next version's
// module, whose table may differ.
Result<const NetLibrary*> table_of(void* handle, const fs::path& candidate) {
    auto version = reinterpret_cast<const char* (*)()>(dlsym(handle, "brenlo_net_version"));
    auto entry = reinterpret_cast<const NetLibrary* (*)()>(dlsym(handle, "brenlo_net_library"));
    if (version == nullptr || entry == nullptr) return Error{candidate.string() + " is not Brenlo's"};
    if (std::string(version()) != BRENLO_APP_VERSION) {
        return Error{candidate.string() + " belongs to version " + version() + "; restart Brenlo"};
    }
    return entry();
}

// Beside the program in a build tree, under ../lib/brenlo in an install.
Result<const NetLibrary*> load() {
    BRENLO_TRY_VALUE(const fs::path program, running_program_path());
    const fs::path folder = program.parent_path();
    std::error_code error;
    for (const fs::path& candidate :
         {folder / BRENLO_NET_MODULE_NAME, folder / BRENLO_NET_MODULE_INSTALLED_PATH / BRENLO_NET_MODULE_NAME}) {
        if (!fs::exists(candidate, error)) continue;
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror(); // NOLINT(concurrency-mt-unsafe): glibc keeps it per thread
            return Error{why != nullptr ? why : candidate.string()};
        }
        auto library = table_of(handle, candidate);
        if (!library) dlclose(handle);
        return library;
    }
    return Error{std::string(BRENLO_NET_MODULE_NAME) + " was not found beside " + program.string()};
}

const Result<const NetLibrary*>& loaded() {
    static const Result<const NetLibrary*> once = load();
    return once;
}

// Calls the module's own `Function`, or answers with why it is not there.
template <auto Function, typename... Args>
auto through_module(const Args&... args) -> decltype((std::declval<const NetLibrary&>().*Function)(args...)) {
    const auto& net = loaded();
    if (!net) return Error{"Brenlo's network module could not be loaded: " + net.error()};
    return (net.value()->*Function)(args...);
}

} // namespace

Result<HttpResponse> http_send(const HttpRequest& request) { return through_module<&NetLibrary::http_send>(request); }

Result<HttpResponse> http_download(const HttpRequest& request, const fs::path& file) {
    return through_module<&NetLibrary::http_download>(request, file);
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text) {
    return through_module<&NetLibrary::parse_minisign_public_key>(base64_text);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text) {
    return through_module<&NetLibrary::parse_minisign_signature>(base64_text);
}

Result<VerifiedFile> verify_update_file(const MinisignPublicKey& public_key, const MinisignSignature& signature,
                                        const fs::path& file, const SemVer& version) {
    return through_module<&NetLibrary::verify_update_file>(public_key, signature, file, version);
}

Result<fs::path> unpack_update_archive(const fs::path& archive, const fs::path& destination) {
    return through_module<&NetLibrary::unpack_update_archive>(archive, destination);
}

} // namespace brenlo
