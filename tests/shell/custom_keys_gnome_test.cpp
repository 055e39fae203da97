// GNOME's custom shortcuts read and written as GNOME Settings does, against
// GSettings' memory backend and the system's compiled GNOME schemas.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/key_settings_linux.hpp"

namespace brenlo {
namespace {

// Before anything opens GSettings: nothing here may touch the person's own settings.
const bool memory_backend = [] { return g_setenv("GSETTINGS_BACKEND", "memory", TRUE) != FALSE; }();

constexpr const char* media_keys = "org.gnome.settings-daemon.plugins.media-keys";
// A relocatable schema: it has no path of its own, so each entry is opened with one. The list in
// media_keys holds those paths and decides which entries exist.
constexpr const char* custom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const std::string folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
const std::string command = "/usr/bin/brenlo capture";

// Tells the app's own entries from foreign ones by what their command runs, not by their name or
// slot.
bool ours(const std::string& line) { return command_runs(line, {"brenlo"}, {"capture"}); }

// What a person does in GNOME Settings, and what they see there.
struct GnomeSettings {
    GObjectPtr<GSettings> list = adopt(g_settings_new(media_keys));

    // GSettings paths must begin and end with a slash, hence the one added here: custom0 becomes
    // the folder followed by custom0/. Each call opens a new object, but all of them see the same
    // stored values.
    GObjectPtr<GSettings> entry(const std::string& slot) const {
        return adopt(g_settings_new_with_path(custom, (folder + slot + "/").c_str()));
    }
    std::vector<std::string> paths() const {
        GStrvPtr values(g_settings_get_strv(list.get(), "custom-keybindings"));
        std::vector<std::string> all;
        for (char** value = values.get(); *value != nullptr; ++value) all.emplace_back(*value);
        return all;
    }
    std::string read(const std::string& slot, const char* key) const {
        GCharPtr value(g_settings_get_string(entry(slot).get(), key));
        return value.get();
    }
    // Fills the entry before listing its path, so whoever hears the list change finds the name,
    // command and binding already there.
    void add(const std::string& slot, const std::string& name, const std::string& line, const std::string& binding) {
        auto settings = entry(slot);
        g_settings_set_string(settings.get(), "name", name.c_str());
        g_settings_set_string(settings.get(), "command", line.c_str());
        g_settings_set_string(settings.get(), "binding", binding.c_str());
        std::vector<std::string> all = paths();
        all.push_back(folder + slot + "/");
        // These pointers borrow from the strings in all, which must not change until the list is
        // set. The closing nullptr marks the end of the array for GLib.
        std::vector<const char*> strv;
        for (const std::string& path : all) strv.push_back(path.c_str());
        strv.push_back(nullptr);
        g_settings_set_strv(list.get(), "custom-keybindings", strv.data());
        settle();
    }
    // GSettings reports changes through the main context, and no loop runs in these tests. This
    // handles whatever is pending without blocking, so it has to come before a check on what a
    // follower was told.
    static void settle() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
};

struct GnomeCustomKeysTest : ::testing::Test {
    GnomeSettings gnome;
    std::unique_ptr<GnomeCustomKeys> keys;

    void SetUp() override {
        ASSERT_TRUE(memory_backend);
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, custom, TRUE) : nullptr;
        if (schema == nullptr) GTEST_SKIP() << "GNOME's schemas are not installed (gnome-settings-daemon-common)";
        g_settings_schema_unref(schema);
        keys = GnomeCustomKeys::open();
        ASSERT_NE(keys, nullptr);
        // The memory backend lives as long as the process: each case starts from GNOME's defaults.
        g_settings_reset(gnome.list.get(), "custom-keybindings");
        // Resetting the list only unlists the entries; their values would still be in the backend
        // and show up again when a later case uses the same slot.
        for (const char* slot : {"custom0", "custom1", "custom2", "custom3"}) {
            for (const char* key : {"name", "command", "binding"}) g_settings_reset(gnome.entry(slot).get(), key);
        }
        // One case gives this window manager key a binding that would make the keys count as taken
        // in the cases after it.
        auto wm = adopt(g_settings_new("org.gnome.desktop.wm.keybindings"));
        g_settings_reset(wm.get(), "switch-windows");
        GnomeSettings::settle();
    }

    // The request the cases share: the command is what a new entry gets, while ours decides
    // whether an existing entry already does the job.
    CommandBound bind() { return keys->bind("Brenlo: Stash a thought", command, ours, "<Control><Shift>space"); }
};

TEST(CommandRuns, FindsTheProgramAndItsArgumentsHoweverThePersonWroteThem) {
    struct Case {
        const char* line;
        bool runs;
    };
    // The line is split as a shell would split it. Unquoted, /opt/Brenlo app/bin/brenlo runs
    // /opt/Brenlo with app/bin/brenlo as an argument, so it doesn't match. A leading env and its
    // assignments are passed over, folders before the program's name don't matter, and the
    // arguments must match exactly, so an added --now is refused.
    const Case cases[] = {
        {"brenlo capture", true},
        {"/opt/Brenlo app/bin/brenlo capture", false}, // an unquoted space: another program
        {"'/opt/Brenlo app/bin/brenlo' capture", true},
        {"env XDG_DATA_HOME=/tmp/data /usr/bin/brenlo capture", true},
        {"/usr/bin/env A=1 B=2 brenlo capture", true},
        {"brenlo", false},
        {"brenlo capture --now", false},
        {"brenlo call capture", false},
        {"notbrenlo capture", false},
        {"brenlo 'capture", false}, // does not parse
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ours(c.line), c.runs) << c.line;
}

// Labels have a fixed modifier order whatever order the setting used: <Super><Alt>k becomes
// Alt+Super+K. Primary reads as Ctrl, and both the empty text and disabled mean no keys, so they
// give an empty label.
TEST(AcceleratorLabel, WritesGnomesKeysAsThePagesShowThem) {
    EXPECT_EQ(accelerator_label("<Control><Shift>space"), "Ctrl+Shift+Space");
    EXPECT_EQ(accelerator_label("<Shift><Primary>space"), "Ctrl+Shift+Space");
    EXPECT_EQ(accelerator_label("<Super><Alt>k"), "Alt+Super+K");
    EXPECT_EQ(accelerator_label(""), "");
    EXPECT_EQ(accelerator_label("disabled"), "");
    EXPECT_EQ(gtk_accelerator(Shortcut{Shortcut::primary | Shortcut::shift, "space"}), "<Control><Shift>space");
}

TEST_F(GnomeCustomKeysTest, AddsOneEntryAfterTheOthersAndASecondClickAddsNone) {
    gnome.add("custom0", "Terminal", "gnome-terminal", "<Super>t");
    std::vector<std::string> told;
    keys->follow(ours, [&told](const std::string& label) { told.push_back(label); });
    // Following tells the present state at once, and the only entry so far is foreign, so the
    // first label is empty.
    EXPECT_EQ(told, std::vector<std::string>{""});

    const CommandBound first = bind();
    GnomeSettings::settle();
    EXPECT_EQ(first.outcome, CommandBound::Outcome::added);
    EXPECT_EQ(first.keys, "Ctrl+Shift+Space");
    // custom0 is in use, so the new entry takes custom1 and is listed after it.
    EXPECT_EQ(gnome.paths(), (std::vector<std::string>{folder + "custom0/", folder + "custom1/"}));
    EXPECT_EQ(gnome.read("custom1", "name"), "Brenlo: Stash a thought");
    EXPECT_EQ(gnome.read("custom1", "command"), command);
    EXPECT_EQ(gnome.read("custom1", "binding"), "<Control><Shift>space");
    EXPECT_EQ(gnome.read("custom0", "command"), "gnome-terminal"); // the foreign entry kept
    ASSERT_FALSE(told.empty());
    // Only the last label is checked, since one bind writes several settings and may be reported
    // more than once.
    EXPECT_EQ(told.back(), "Ctrl+Shift+Space");

    const CommandBound second = bind();
    EXPECT_EQ(second.outcome, CommandBound::Outcome::present);
    EXPECT_EQ(second.keys, "Ctrl+Shift+Space");
    EXPECT_EQ(gnome.paths().size(), 2u);
}

// The entry sits in custom3 with a name and a path to the program that bind would not write, so
// only its command can identify it. Bind asks for Ctrl+Shift+Space but leaves the person's
// Alt+Super+N as it is.
TEST_F(GnomeCustomKeysTest, AHandMadeEntryIsFoundFollowedAndNeverDoubled) {
    gnome.add("custom3", "Stash", "env XDG_DATA_HOME=/tmp/d /usr/local/bin/brenlo capture", "<Alt><Super>n");
    EXPECT_EQ(keys->keys(ours), "Alt+Super+N");
    std::vector<std::string> told;
    keys->follow(ours, [&told](const std::string& label) { told.push_back(label); });

    const CommandBound bound = bind();
    EXPECT_EQ(bound.outcome, CommandBound::Outcome::present);
    EXPECT_EQ(bound.keys, "Alt+Super+N");
    EXPECT_EQ(gnome.paths(), std::vector<std::string>{folder + "custom3/"});

    // The person changes the keys in GNOME Settings, then removes the shortcut.
    g_settings_set_string(gnome.entry("custom3").get(), "binding", "<Control><Alt>space");
    GnomeSettings::settle();
    EXPECT_EQ(told.back(), "Ctrl+Alt+Space");
    // Unlisting is enough to remove the shortcut: custom3 still has its command and binding
    // stored, yet the follower is told there are no keys.
    g_settings_reset(gnome.list.get(), "custom-keybindings");
    GnomeSettings::settle();
    EXPECT_EQ(told.back(), "");
}

TEST_F(GnomeCustomKeysTest, KeysAnotherBindingHoldsAreNamedAndNothingIsWritten) {
    // The same keys as bind asks for, with the modifiers in the other order, so a comparison of
    // the plain texts would miss the clash.
    gnome.add("custom0", "Screenshot tool", "flameshot gui", "<Shift><Control>space");
    CommandBound bound = bind();
    EXPECT_EQ(bound.outcome, CommandBound::Outcome::taken);
    EXPECT_EQ(bound.holder, "Screenshot tool");
    EXPECT_EQ(gnome.paths().size(), 1u);

    // Frees the keys from custom0 first, so that the second refusal can only come from the window
    // manager's binding.
    g_settings_reset(gnome.list.get(), "custom-keybindings");
    const char* held[] = {"<Primary><Shift>space", nullptr};
    auto wm = adopt(g_settings_new("org.gnome.desktop.wm.keybindings"));
    g_settings_set_strv(wm.get(), "switch-windows", held);
    GnomeSettings::settle();
    bound = bind();
    EXPECT_EQ(bound.outcome, CommandBound::Outcome::taken);
    // A custom entry is named by the name the person gave it, a built-in binding by a readable
    // title and not by its key, switch-windows.
    EXPECT_EQ(bound.holder, "Switch windows");
    EXPECT_TRUE(gnome.paths().empty());
}

// An entry that runs the command but has no keys counts as unbound: the outcome is added, though
// only its binding is written. The list keeps its one path and the name stays Stash, not the one
// bind brought.
TEST_F(GnomeCustomKeysTest, AnEntryWithoutKeysGetsThemInsteadOfASecondEntry) {
    gnome.add("custom0", "Stash", "brenlo capture", "");
    EXPECT_EQ(keys->keys(ours), "");
    const CommandBound bound = bind();
    EXPECT_EQ(bound.outcome, CommandBound::Outcome::added);
    EXPECT_EQ(gnome.paths(), std::vector<std::string>{folder + "custom0/"});
    EXPECT_EQ(gnome.read("custom0", "binding"), "<Control><Shift>space");
    EXPECT_EQ(gnome.read("custom0", "name"), "Stash");
}

} // namespace
} // namespace brenlo
