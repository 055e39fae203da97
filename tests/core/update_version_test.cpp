/*
 * Pins how version text is parsed, written back and ordered, by running parse_semver, to_string
 * and the comparisons over two tables. The first pairs each input with the text it must be written
 * back as, or with nullptr where it must be refused. The second is one ascending list, in which
 * neighbours are parsed and compared in both directions.
 */
#include "core/update_version.hpp"

#include <gtest/gtest.h>

namespace brenlo {
namespace {

TEST(SemVerTest, ParsesFeedVersionsAndRefusesMalformedOnes) {
    struct Case {
        const char* text;
        const char* canonical; // nullptr: not a version
    };
    // Any run of leading lower-case v's is dropped, as the "vv" row shows, but "V" or a leading
    // space is refused. The two long numbers sit on either side of the 64-bit limit:
    // 18446744073709551615 is kept, and one more is refused, not wrapped to 0.
    const Case cases[] = {
        {"0.1.0", "0.1.0"},
        {"v1.2.3", "1.2.3"},
        {"vv1.2.3", "1.2.3"},
        {"1.0.0-alpha.1", "1.0.0-alpha.1"},
        {"1.0.0-x-y-z.--", "1.0.0-x-y-z.--"},
        {"1.0.0+build.007", "1.0.0+build.007"},
        {"1.0.0-rc.1+sha.5114f85", "1.0.0-rc.1+sha.5114f85"},
        {"1.0.0+exp-sha.5114f85", "1.0.0+exp-sha.5114f85"},
        {"18446744073709551615.0.0", "18446744073709551615.0.0"},
        {"", nullptr},
        {"v", nullptr},
        {"1.2", nullptr},
        {"1.2.3.4", nullptr},
        {"01.2.3", nullptr},
        {"1.2.3-01", nullptr},
        {"1.2.3-", nullptr},
        {"1.2.3+", nullptr},
        {"1.2.3-a..b", nullptr},
        {"1.2.3-a_b", nullptr},
        {"V1.2.3", nullptr},
        {" 1.2.3", nullptr},
        {"1.2.-3", nullptr},
        {"18446744073709551616.0.0", nullptr},
    };
    for (const Case& c : cases) {
        const auto version = parse_semver(c.text);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(version) << c.text;
        } else {
            // "(none)" replaces the text of a refused parse, so such a row fails with a readable
            // message and no empty optional is dereferenced.
            EXPECT_EQ(version ? to_string(*version) : "(none)", c.canonical) << c.text;
        }
    }
}

// Each row is strictly lower than the next; the build metadata rows show the
// rule chosen where semver itself leaves the order open.
TEST(SemVerTest, OrdersVersionsWithPrereleaseAndBuildMetadata) {
    const char* ascending[] = {
        "0.0.9",
        "0.1.0-0",
        "0.1.0-9",
        "0.1.0-10", // numbers as numbers, not text
        "0.1.0-99999999999999999999",
        "0.1.0-alpha",
        "0.1.0-alpha.1",
        "0.1.0-alpha.beta",
        "0.1.0-beta",
        "0.1.0-beta.2",
        "0.1.0-beta.11",
        "0.1.0-rc.1",
        "0.1.0",
        "0.1.0+1", // with build metadata after without
        "0.1.0+2",
        "0.1.0+10",
        "0.1.0+a",
        "0.1.0+a.1",
        "0.1.1-alpha",
        "0.1.1",
        "0.2.0",
        "0.10.0",
        "1.0.0",
        "2.0.0",
    };
    // Only neighbours are compared, so a new row must go in at its exact place in the order.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = parse_semver(ascending[i]);
        const auto higher = parse_semver(ascending[i + 1]);
        // ASSERT leaves the test here, before the dereferences below could touch an empty
        // optional.
        ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
        EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(*higher, *lower) << ascending[i + 1] << " > " << ascending[i];
    }
    // The v prefix is not part of the parsed value, so it cannot make two versions differ.
    EXPECT_EQ(*parse_semver("v0.1.0"), *parse_semver("0.1.0"));
    EXPECT_EQ(*parse_semver("1.0.0-rc.1+b"), *parse_semver("1.0.0-rc.1+b"));
}

} // namespace
} // namespace brenlo
