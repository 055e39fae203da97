/*
 * Runs a table of system and processor pairs through build_os_text and update_platform and
 * compares both spellings with the expected ones. On 64-bit x86 Linux it also calls the forms
 * without arguments, which answer for the running build.
 */
#include "core/platform.hpp"

#include <gtest/gtest.h>

namespace brenlo {
namespace {

// Feedback and the update feed hear of the same build under different names;
// each keeps the spelling its service reads.
TEST(PlatformTest, EachServiceGetsItsOwnSpelling) {
    // In the feed x86 becomes i686, arm becomes armv7 and macos becomes darwin with an app bundle.
    // The unlisted riscv64 comes out as "unknown" instead of failing, while the feedback text
    // keeps its real name.
    const struct {
        BuildPlatform build;
        const char* feedback;
        UpdatePlatform feed;
    } cases[] = {
        {{"linux", "x86_64"}, "linux x86_64", {"linux", "x86_64", "tar"}},
        {{"linux", "aarch64"}, "linux aarch64", {"linux", "aarch64", "tar"}},
        {{"linux", "x86"}, "linux x86", {"linux", "i686", "tar"}},
        {{"linux", "arm"}, "linux arm", {"linux", "armv7", "tar"}},
        {{"linux", "riscv64"}, "linux riscv64", {"linux", "unknown", "tar"}},
        {{"macos", "aarch64"}, "macos aarch64", {"darwin", "aarch64", "app"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_os_text(c.build), c.feedback);
        const UpdatePlatform feed = update_platform(c.build);
        EXPECT_EQ(feed.os, c.feed.os) << c.feedback;
        EXPECT_EQ(feed.arch, c.feed.arch) << c.feedback;
        EXPECT_EQ(feed.bundle, c.feed.bundle) << c.feedback;
    }
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(build_os_text(), "linux x86_64");
    EXPECT_EQ(update_platform().os + "-" + update_platform().arch, "linux-x86_64");
#endif
}

} // namespace
} // namespace brenlo
