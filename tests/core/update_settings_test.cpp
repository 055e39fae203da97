/*
 * Checks how the updater's settings come about: the install folder derived from the program's own
 * path, the test for system folders, and the choice between built-in values and environment
 * variables. The environment is shared by the whole process, so each test that sets variables
 * removes them again.
 */
#include "core/update_settings.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace brenlo {
namespace {

TEST(UpdateSettingsTest, FindsTheRelocatableInstallFolderOfTheProgram) {
    // The folder is what remains once bin/brenlo or lib/brenlo/brenlo-app is cut off the end, and
    // the program is bin/brenlo in both cases. Where nothing but the root would remain, as with
    // /bin/brenlo, no install is reported.
    const struct {
        const char* executable;
        const char* folder;
        const char* program;
    } cases[] = {
        {"/home/ann/Applications/brenlo/bin/brenlo", "/home/ann/Applications/brenlo", "bin/brenlo"},
        {"/home/ann/Applications/brenlo/lib/brenlo/brenlo-app", "/home/ann/Applications/brenlo", "bin/brenlo"},
        {"/home/ann/src/brenlo/build/brenlo", "", ""},
        {"/home/ann/src/brenlo/build/brenlo-app", "", ""},
        {"/lib/brenlo/brenlo-app", "", ""},
        {"/bin/brenlo", "", ""},
    };
    for (const auto& c : cases) {
        // Starts empty, so a path that is not an install must leave both fields empty.
        UpdateSettings settings;
        locate_install(settings, c.executable);
        EXPECT_EQ(settings.install_folder, c.folder) << c.executable;
        EXPECT_EQ(settings.program, c.program) << c.executable;
    }
    EXPECT_TRUE(is_system_install("/usr"));
    EXPECT_TRUE(is_system_install("/usr/local/brenlo"));
    // With the dots resolved this is /usr/lib/brenlo, still under /usr.
    EXPECT_TRUE(is_system_install("/usr/local/../lib/brenlo"));
    EXPECT_FALSE(is_system_install("/opt/brenlo"));
    // A folder named usr further down the path does not count.
    EXPECT_FALSE(is_system_install("/home/usr/brenlo"));
}

// A build made for tests may be pointed elsewhere; a release keeps its own
// feed and key whatever the environment holds.
TEST(UpdateSettingsTest, TheEnvironmentOverridesTheBuildOnlyInABuildMadeForTests) {
    ::setenv("BRENLO_UPDATE_FEED_URL", "https://127.0.0.1:9/updater/latest.json", 1);
    ::setenv("BRENLO_UPDATE_PUBKEY", "a2V5", 1);
    ::setenv("BRENLO_UPDATE_CA_FILE", "/tmp/ca.pem", 1);
    // Both sources are read while the variables are set, and the variables are removed before the
    // checks.
    const UpdateSettings for_tests = update_settings_from_build(SettingsSource::build_or_environment);
    const UpdateSettings release = update_settings_from_build(SettingsSource::build);
    ::unsetenv("BRENLO_UPDATE_FEED_URL");
    ::unsetenv("BRENLO_UPDATE_PUBKEY");
    ::unsetenv("BRENLO_UPDATE_CA_FILE");
    EXPECT_EQ(for_tests.feed_url, "https://127.0.0.1:9/updater/latest.json");
    EXPECT_EQ(for_tests.public_key, "a2V5");
    EXPECT_EQ(for_tests.ca_file, "/tmp/ca.pem");
    // This build names no feed and no key.
    EXPECT_EQ(release.feed_url, "");
    EXPECT_EQ(release.public_key, "");
    EXPECT_EQ(release.ca_file, "/tmp/ca.pem") << "whom the channel trusts; the key still decides";
    // The test program runs from the build folder, not from an install.
    EXPECT_TRUE(for_tests.install_folder.empty());
}

TEST(UpdateSettingsTest, AnEmptyVariableStillOverridesInABuildMadeForTests) {
    ::setenv("BRENLO_UPDATE_FEED_URL", "", 1);
    // Set but empty differs from unset: the empty text replaces the built-in value.
    EXPECT_EQ(build_setting("BRENLO_UPDATE_FEED_URL", "https://built.example/updater/latest.json",
                            SettingsSource::build_or_environment),
              "");
    EXPECT_EQ(
        build_setting("BRENLO_UPDATE_FEED_URL", "https://built.example/updater/latest.json", SettingsSource::build),
        "https://built.example/updater/latest.json");
    ::unsetenv("BRENLO_UPDATE_FEED_URL");
    // Once the variable is gone, the same source falls back to the built-in value.
    EXPECT_EQ(build_setting("BRENLO_UPDATE_FEED_URL", "https://built.example/updater/latest.json",
                            SettingsSource::build_or_environment),
              "https://built.example/updater/latest.json");
}

} // namespace
} // namespace brenlo
