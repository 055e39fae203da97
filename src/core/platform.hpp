#pragma once
// The operating system and processor this program was built for: named in
// one place, and spelled as each service that hears of them expects.
#include <string>

namespace brenlo {

struct BuildPlatform {
    std::string os;   // "linux", "macos", "windows", "unknown"
    std::string arch; // "x86_64", "aarch64", "x86", "arm", "riscv64", "unknown"
};

BuildPlatform build_platform();

// As the feedback service reads it: "linux x86_64".
std::string build_os_text(const BuildPlatform& platform = build_platform());

// As the update feed names a download: the operating system and processor
// the way Rust's targets spell them, and the kind of bundle.
struct UpdatePlatform {
    std::string os;     // "linux", "darwin"
    std::string arch;   // "x86_64", "aarch64", "i686", "armv7", "unknown"
    std::string bundle; // "tar" on Linux, "app" on macOS
};

UpdatePlatform update_platform(const BuildPlatform& platform = build_platform());

} // namespace brenlo
