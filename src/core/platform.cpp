/*
 * Turns the compiler's target macros into names and respells them for the services that are told.
 * The preprocessor picks one system and one processor, so build_platform describes the build, not
 * the machine it runs on. The other two functions work from the BuildPlatform they are given,
 * which lets a caller ask about another pair.
 */
#include "core/platform.hpp"

#include <string_view>
#include <utility>

namespace brenlo {

BuildPlatform build_platform() {
    BuildPlatform platform;
#if defined(__APPLE__)
    platform.os = "macos";
#elif defined(__linux__)
    platform.os = "linux";
#elif defined(_WIN32)
    platform.os = "windows";
#else
    platform.os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    platform.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    platform.arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    platform.arch = "x86";
#elif defined(__arm__)
    platform.arch = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    platform.arch = "riscv64";
#else
    platform.arch = "unknown";
#endif
    return platform;
}

std::string build_os_text(const BuildPlatform& platform) { return platform.os + " " + platform.arch; }

UpdatePlatform update_platform(const BuildPlatform& platform) {
    // Releases are published for these processors only; any other asks the
    // feed for "unknown", which it never offers.
    constexpr std::pair<std::string_view, std::string_view> feed_arch[] = {
        {"x86_64", "x86_64"}, {"aarch64", "aarch64"}, {"x86", "i686"}, {"arm", "armv7"}};
    UpdatePlatform update;
    const bool mac = platform.os == "macos";
    update.os = mac ? "darwin" : "linux";
    update.bundle = mac ? "app" : "tar";
    update.arch = "unknown";
    for (const auto& [ours, feeds] : feed_arch) {
        // Without a match "unknown" stays, as for riscv64. A linux build for x86 gives linux, i686
        // and tar.
        if (platform.arch == ours) update.arch = feeds;
    }
    return update;
}

} // namespace brenlo
