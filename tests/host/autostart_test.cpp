/*
 * Tests starting at login through a desktop entry: its text and quoting, whether an existing file
 * counts as on, where it belongs, and the menu item that switches it. The plain tests call the
 * functions directly. Those on AutostartTest run a real Host on files in a temporary folder, with
 * a FakeShell that logs what the host asks of the desktop. Paths are set before setup, which reads
 * the entry and starts watching it; after that, menu events or the watch callback drive the host.
 */
#include <glib.h>

#include <gtest/gtest.h>

#include "host/fake_shell.hpp"
#include "host/host.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

namespace fs = std::filesystem;
using test::FakeShell;

// Members are destroyed in reverse order, so folder, declared first, outlives the host that keeps
// its files there.
struct AutostartTest : ::testing::Test {
    testing::TempFolder folder;
    FakeShell shell;
    Host host{app_config()};

    void SetUp() override {
        host.app.store = make_store(folder.path() / "data" / "tuvio.json");
        // The config and autostart folders are not made here, so the menu test can see the host
        // create them.
        host.autostart_file = folder.path() / "config" / "autostart" / "app.brenlo.desktop";
        host.program = "/opt/brenlo/bin/brenlo";
    }
    // Called by each test, not by SetUp, so that a test can first put an entry in place for setup
    // to read. Clearing the log leaves only what the test itself causes.
    void start() {
        setup(host, shell);
        shell.log.clear();
    }
    // Picks the user notices out of the shell's log; each starts with "notify " followed by the
    // text shown.
    std::vector<std::string> notices() const {
        std::vector<std::string> found;
        for (const std::string& line : shell.log) {
            if (line.starts_with("notify ")) found.push_back(line);
        }
        return found;
    }
};

// What a desktop's launcher makes of an Exec value: the string escapes of a
// key file, the field codes, then the quoting (GLib's order).
std::vector<std::string> launched_argv(const std::string& entry) {
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> argv;
    if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
        // Undoes the key file's own escapes, so each doubled backslash becomes one. Gives null
        // when there is no Exec key, which the loop below takes as nothing to expand.
        char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        std::string expanded;
        for (const char* c = exec; c != nullptr && *c != '\0'; ++c) {
            expanded += *c;
            // "%%" yields one percent sign and the second is skipped: 100%% becomes 100%. Other
            // field codes are copied unchanged, as the entries tested here have none.
            if (c[0] == '%' && c[1] == '%') ++c;
        }
        g_free(exec);
        char** words = nullptr;
        // Splits into words and removes the quoting. For /home/a\b the file holds four
        // backslashes, g_key_file_get_string leaves two, and this leaves one. If the text does not
        // parse, argv stays empty and the caller's comparison fails.
        if (g_shell_parse_argv(expanded.c_str(), nullptr, &words, nullptr)) {
            for (char** word = words; *word != nullptr; ++word) argv.emplace_back(*word);
            g_strfreev(words);
        }
    }
    g_key_file_free(file);
    return argv;
}

TEST(AutostartEntry, StartsTheProgramInTheBackground) {
    EXPECT_EQ(autostart_entry("/opt/brenlo/bin/brenlo"), "[Desktop Entry]\n"
                                                         "Type=Application\n"
                                                         "Name=Brenlo\n"
                                                         "Comment=Keeps the capture shortcut ready from the moment "
                                                         "you log in\n"
                                                         "Exec=\"/opt/brenlo/bin/brenlo\" --background\n"
                                                         "Icon=app.brenlo\n"
                                                         "Terminal=false\n"
                                                         "X-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartEntry, AnyProgramPathComesBackWholeFromTheExecLine) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/home/ann/My Apps/brenlo/bin/brenlo", R"("/home/ann/My Apps/brenlo/bin/brenlo" --background)"},
        // The quoting's backslash is then escaped as every backslash is.
        {"/home/a\"b/bin/brenlo", R"("/home/a\\"b/bin/brenlo" --background)"},
        {"/home/$USER/`x`/bin/brenlo", R"("/home/\\$USER/\\`x\\`/bin/brenlo" --background)"},
        {"/home/100%/bin/brenlo", R"("/home/100%%/bin/brenlo" --background)"},
        // Quoting doubles it, the key file's escapes double it again.
        {"/home/a\\b/bin/brenlo", R"("/home/a\\\\b/bin/brenlo" --background)"},
        {"/home/new\nline/bin/brenlo", R"("/home/new\nline/bin/brenlo" --background)"},
    };
    // Each path is checked twice: against the exact line expected, and by reading the entry back
    // as a launcher would. A row with a wrong expectation therefore cannot pass just because the
    // writer makes the same mistake.
    for (const auto& c : cases) {
        EXPECT_EQ(desktop_exec_line(c.path), c.exec) << c.path;
        EXPECT_EQ(launched_argv(autostart_entry(c.path)), (std::vector<std::string>{c.path, "--background"})) << c.path;
    }
}

// Either Hidden=true or X-GNOME-Autostart-enabled=false switches an entry off, with or without
// spaces around the equals sign. Only the [Desktop Entry] group counts, so Hidden in an action's
// group changes nothing.
TEST(AutostartEntry, OnlyAnEntryThatIsNotSwitchedOffStartsAtLogin) {
    testing::TempFolder folder;
    const fs::path file = folder.path() / "app.brenlo.desktop";
    EXPECT_FALSE(starts_at_login(file)) << "no file";
    const struct {
        const char* text;
        bool starts;
    } cases[] = {
        {"[Desktop Entry]\nExec=brenlo\n", true},
        {"[Desktop Entry]\nExec=brenlo\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=brenlo\n[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        testing::write_file(file, c.text);
        EXPECT_EQ(starts_at_login(file), c.starts) << c.text;
    }
}

TEST(AutostartPlace, FollowsXdgConfigHomeElseHome) {
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied because setenv may overwrite or move the text that getenv pointed to. The old
    // pointers serve from here on only to tell a variable that was unset from one that was empty.
    const std::string old_config = saved_config ? saved_config : "";
    const std::string old_home = saved_home ? saved_home : "";
    setenv("HOME", "/home/ann", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(default_autostart_file(), fs::path("/cfg/autostart/app.brenlo.desktop"));
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    EXPECT_EQ(default_autostart_file(), fs::path("/home/ann/.config/autostart/app.brenlo.desktop"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(default_autostart_file(), fs::path("/home/ann/.config/autostart/app.brenlo.desktop"));
    unsetenv("HOME");
    // With neither variable set there is no place for the file, and the answer is an empty path.
    EXPECT_EQ(default_autostart_file(), fs::path());
    // The environment belongs to the whole process, so it is put back for the tests that run after
    // this one. A variable that was unset is unset again, not set to empty.
    saved_config ? setenv("XDG_CONFIG_HOME", old_config.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    saved_home ? setenv("HOME", old_home.c_str(), 1) : unsetenv("HOME");
}

TEST_F(AutostartTest, TheMenuItemWritesTheEntryThenRemovesIt) {
    start();
    handle_menu_event(host, shell, "autostart");
    ASSERT_TRUE(fs::exists(host.autostart_file)) << "folders made as needed";
    EXPECT_EQ(testing::read_file(host.autostart_file), autostart_entry("/opt/brenlo/bin/brenlo"));
    // Compares the whole log, so an extra notice or window call would fail as well.
    EXPECT_EQ(shell.log, (std::vector<std::string>{"check autostart on"}));

    shell.log.clear();
    // The same event now goes the other way, because the entry written above counts as on.
    handle_menu_event(host, shell, "autostart");
    EXPECT_FALSE(fs::exists(host.autostart_file));
    EXPECT_EQ(shell.log, (std::vector<std::string>{"check autostart off"}));
    EXPECT_TRUE(notices().empty());
}

// The choice depends on whether the entry is switched on, not on whether a file exists: this one
// exists but is hidden, so choosing the item writes it over instead of removing it.
TEST_F(AutostartTest, AnEntrySwitchedOffElsewhereIsWrittenAnewWhenChosen) {
    testing::write_file(host.autostart_file, "[Desktop Entry]\nExec=/old/brenlo\nHidden=true\n");
    start();
    // The item is found by its position in the tray menu, so adding or removing one above it means
    // changing the 9 here and in the next test.
    EXPECT_FALSE(shell.tray->menu.at(9).checked);
    handle_menu_event(host, shell, "autostart");
    EXPECT_EQ(testing::read_file(host.autostart_file), autostart_entry("/opt/brenlo/bin/brenlo"));
    EXPECT_TRUE(shell.checked["autostart"]);
}

TEST_F(AutostartTest, TheMarkFollowsTheFileWhenSomethingElseChangesIt) {
    testing::write_file(host.autostart_file, autostart_entry(host.program));
    start();
    EXPECT_TRUE(shell.tray->menu.at(9).checked) << "read at start";
    ASSERT_TRUE(shell.watched.contains(host.autostart_file.string()));
    // The test plays the file watcher: it changes the file, then calls the callback that setup
    // registered. The mark has to follow what the file says each time, including when it is gone.
    const auto changed = shell.watched[host.autostart_file.string()];

    testing::write_file(host.autostart_file, "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n");
    changed();
    EXPECT_FALSE(shell.checked["autostart"]);
    testing::write_file(host.autostart_file, autostart_entry(host.program));
    changed();
    EXPECT_TRUE(shell.checked["autostart"]);
    fs::remove(host.autostart_file);
    changed();
    EXPECT_FALSE(shell.checked["autostart"]);
}

TEST_F(AutostartTest, AFolderThatCannotBeWrittenSaysWhyAndLeavesTheMarkOff) {
    // A file where the folder should be: refused even to root.
    testing::write_file(folder.path() / "config", "not a folder");
    start();
    handle_menu_event(host, shell, "autostart");
    EXPECT_FALSE(shell.checked["autostart"]);
    const auto found = notices();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].starts_with("notify Brenlo can't start at login: cannot make ")) << found[0];
    // The notice has to name the path that stood in the way, so the user can find it.
    EXPECT_NE(found[0].find((folder.path() / "config").string()), std::string::npos) << found[0];

    host.autostart_file.clear(); // neither XDG_CONFIG_HOME nor HOME
    shell.log.clear();
    // An empty path cannot be written to, so the same menu event has to end in one notice that
    // mentions HOME.
    handle_menu_event(host, shell, "autostart");
    EXPECT_FALSE(shell.checked["autostart"]);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_NE(notices()[0].find("HOME"), std::string::npos);
}

TEST_F(AutostartTest, AnEntryThatCannotBeRemovedSaysWhyAndStaysChecked) {
    testing::write_file(host.autostart_file, autostart_entry(host.program));
    start();
    // A folder in the entry's place cannot be removed as a file is.
    fs::remove(host.autostart_file);
    // The inner folder matters: std::filesystem::remove deletes an empty folder but fails on one
    // with something in it.
    fs::create_directories(host.autostart_file / "inside");
    handle_menu_event(host, shell, "autostart");
    EXPECT_TRUE(fs::exists(host.autostart_file));
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_TRUE(notices()[0].starts_with("notify Brenlo can't stop starting at login: cannot remove ")) << notices()[0];
}

// A command line handed to a host that is already running normally has a window to deal with; with
// --background it must answer 0 and leave the log empty and the hidden window hidden.
TEST_F(AutostartTest, ASecondStartInTheBackgroundShowsNothing) {
    start();
    shell.windows["main"].visible = false;
    // Starts empty so that a reply that never came cannot pass for status 0. The check follows the
    // call directly, so the reply has to arrive before handle_command_line returns.
    std::optional<int> status;
    handle_command_line(host, shell, {"brenlo", "--background"}, {},
                        [&status](int code, const std::string&, const std::string&) { status = code; });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(shell.log.empty());
    EXPECT_FALSE(shell.windows["main"].visible);
}

} // namespace
} // namespace brenlo
