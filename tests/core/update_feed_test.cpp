/*
 * Checks how an update feed is turned into an offer: which targets are looked up, how the feed
 * address is filled in, and which releases are offered, passed over or refused. The tests go
 * through two helpers, offered() for feeds that must be readable and refusal() for those that must
 * fail, because release_from_feed() has three outcomes: a release, no newer release, or an error.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "core/update_feed.hpp"

namespace brenlo {
namespace {

const UpdatePlatform linux_x86_64{"linux", "x86_64", "tar"};
const UpdatePlatform mac_arm{"darwin", "aarch64", "app"};

TEST(UpdateFeedTest, TargetTextsGoFromTheBundleKindToThePlainPlatform) {
    // The order matters, since the first target with a usable entry in the feed wins.
    EXPECT_EQ(target_texts(linux_x86_64), (std::vector<std::string>{"linux-x86_64-tar", "linux-x86_64"}));
    EXPECT_EQ(target_texts(mac_arm), (std::vector<std::string>{"darwin-aarch64-app", "darwin-aarch64"}));
}

TEST(UpdateFeedTest, FillsPlaceholdersWrittenPlainOrPercentEncoded) {
    // Braces may arrive percent-encoded, in upper or lower case, and are recognised either way.
    // Only the version in the fifth case needs encoding: its + becomes %2B.
    const struct {
        const char* url;
        const char* version;
        const char* filled;
    } cases[] = {
        {"https://u.example/updater/latest.json", "0.1.0", "https://u.example/updater/latest.json"},
        {"https://u.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}", "0.1.0",
         "https://u.example/linux/x86_64/0.1.0?b=tar"},
        {"https://u.example/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/{{current_version}}", "0.1.0",
         "https://u.example/linux-x86_64/0.1.0"},
        // Build metadata would read as a space in a query.
        {"https://u.example/latest.json?v={{current_version}}", "1.0.0-rc.1+b2",
         "https://u.example/latest.json?v=1.0.0-rc.1%2Bb2"},
        // Not placeholders: left as they are.
        {"https://u.example/{{other}}/{target}/{{arch}", "0.1.0", "https://u.example/{{other}}/{target}/{{arch}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fill_feed_placeholders(c.url, c.version, linux_x86_64), c.filled) << c.url;
    }
}

// Empty means the feed was readable but holds nothing newer than current. An error fails the test
// at once and is then also returned as empty.
std::optional<Release> offered(const char* feed_text, const char* current = "0.1.0",
                               const UpdatePlatform& platform = linux_x86_64) {
    auto release = release_from_feed(Json::parse(feed_text), *parse_semver(current), platform);
    EXPECT_TRUE(release) << release.error();
    // The result wraps an optional, so this takes off only the outer layer.
    return release ? *release : std::nullopt;
}

// Gives the error text for version 0.1.0 on Linux. A feed that is accepted fails the test and
// gives an empty text.
std::string refusal(const char* feed_text) {
    auto release = release_from_feed(Json::parse(feed_text), *parse_semver("0.1.0"), linux_x86_64);
    EXPECT_FALSE(release) << feed_text;
    return release ? "" : release.error();
}

TEST(UpdateFeedTest, OffersOnlyANewerVersion) {
    const char* top_level = R"({"version":"%s","url":"https://u/a.tar.gz","signature":"c2ln"})";
    // A leading v is ignored, and a pre-release ranks below its release, so 0.1.0-rc.1 is older
    // than 0.1.0. Build metadata counts here: 0.1.0+1 is offered over 0.1.0, although semantic
    // versioning gives the two equal precedence.
    const struct {
        const char* version;
        bool offered;
    } cases[] = {
        {"0.1.0", false}, {"v0.1.0", false}, {"0.0.9", false},  {"0.1.0-rc.1", false},
        {"0.1.1", true},  {"v0.2.0", true},  {"0.1.0+1", true},
    };
    for (const auto& c : cases) {
        char feed[200];
        std::snprintf(feed, sizeof feed, top_level, c.version);
        EXPECT_EQ(offered(feed).has_value(), c.offered) << c.version;
    }
}

TEST(UpdateFeedTest, ReadsTheReleaseFromTopLevelOrPlatforms) {
    // With no version key the version is taken from name, and its leading v is dropped.
    const auto top = offered(R"({"name":"v0.2.0","notes":"Faster","pub_date":"2026-03-01T10:00:00Z",
                                "url":"https://u/top.tar.gz","signature":"dG9w"})");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->version, "0.2.0");
    EXPECT_EQ(top->notes, "Faster");
    EXPECT_EQ(top->pub_date, "2026-03-01T10:00:00Z");
    EXPECT_EQ(top->url, "https://u/top.tar.gz");
    EXPECT_EQ(top->signature, "dG9w");
    // The JSON carries neither the address nor the signature, and the date's key becomes pubDate.
    EXPECT_EQ(to_json(*top).dump(), R"({"version":"0.2.0","notes":"Faster","pubDate":"2026-03-01T10:00:00Z"})");

    // The bundle-kind target wins; an entry lacking a signature is passed over.
    const char* platforms = R"({"version":"0.2.0","url":"https://u/top","signature":"top","platforms":{
        "linux-x86_64":{"url":"https://u/plain","signature":"plain"},
        "linux-x86_64-tar":{"url":"https://u/tar","signature":"tar"},
        "darwin-aarch64-app":{"url":"https://u/app"},
        "darwin-aarch64":{"url":"https://u/mac","signature":"mac"}}})";
    // The address at the top level is passed over as well when the platforms list has a match.
    EXPECT_EQ(offered(platforms)->url, "https://u/tar");
    // The more exact darwin-aarch64-app entry has no signature, so the plain one is used instead
    // of the feed being refused.
    EXPECT_EQ(offered(platforms, "0.1.0", mac_arm)->url, "https://u/mac");
    const auto bare =
        offered(R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u/p","signature":"s"}}})");
    EXPECT_EQ(bare->url, "https://u/p");
    // Missing notes and date are left out of the JSON, not written as null.
    EXPECT_EQ(to_json(*bare).dump(), R"({"version":"0.2.0"})");
}

TEST(UpdateFeedTest, RefusesIncompleteReleases) {
    EXPECT_EQ(refusal(R"({"version":"0.2.0","signature":"s"})"), "the `url` field was not set on the updater response");
    EXPECT_EQ(refusal(R"({"version":"0.2.0","url":"https://u/a"})"),
              "the `signature` field was not set on the updater response");
    EXPECT_EQ(refusal(R"({"url":"https://u/a","signature":"s"})"),
              "the `version` field was not set on the updater response");
    // The version is present but cannot be parsed, which gives a different error from a missing
    // one.
    EXPECT_NE(refusal(R"({"version":"two","url":"https://u/a","signature":"s"})").find("not a semantic version"),
              std::string::npos);
    // A list without this platform is an error that names the target looked for, and not the same
    // as having no update.
    EXPECT_NE(refusal(R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})")
                  .find("linux-x86_64-tar"),
              std::string::npos);
    // A feed that is valid JSON but not an object must give an error as well.
    EXPECT_FALSE(refusal(R"(["0.2.0"])").empty());
}

} // namespace
} // namespace brenlo
