/*
 * Checks the tray menu from its making to the effect of a choice: the entries and marks that setup
 * gives it, and what an entry's id does to the windows, the store and the log. SetUp only creates
 * the store, and setup itself waits for start(), so that a test can write a store file or make the
 * tray fail first. Most tests then pass an id to handle_menu_event and compare the result with
 * what FakeShell recorded. Where whole logs are compared, the order of the requests counts too.
 */
#include <gtest/gtest.h>

#include "host/fake_shell.hpp"
#include "host/host.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

struct MenuTest : ::testing::Test {
    testing::TempFolder folder;
    FakeShell shell;
    Host host{app_config()};

    void SetUp() override { host.app.store = make_store(folder.path() / "app.brenlo" / "tuvio.json"); }

    // Drops what setup logged and raised, so that only the effects of later menu choices remain.
    // shell.tray is kept, since the tests read the menu from it.
    void start() {
        setup(host, shell);
        shell.log.clear();
        shell.events.clear();
    }
    // Returns the whole text of the store file; the caller parses it and picks out the theme.
    std::string stored_theme() { return testing::read_file(host.app.store->path()); }
};

// "kind id label" per entry, submenus indented.
void describe(const std::vector<MenuEntry>& entries, const std::string& indent, std::vector<std::string>& out) {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::item:
            out.push_back(indent + "item " + entry.id + " " + entry.label);
            break;
        case MenuEntry::Kind::check_item:
            out.push_back(indent + "check " + entry.id + " " + entry.label + (entry.checked ? " [x]" : " [ ]"));
            break;
        case MenuEntry::Kind::separator:
            out.push_back(indent + "---");
            break;
        case MenuEntry::Kind::submenu:
            out.push_back(indent + "submenu " + entry.label);
            // Entries of a submenu follow their parent directly, two spaces further in, so one
            // flat list shows both order and nesting.
            describe(entry.entries, indent + "  ", out);
            break;
        }
    }
}

TEST_F(MenuTest, TheTrayIconCarriesItsEntriesInOrder) {
    start();
    ASSERT_TRUE(shell.tray.has_value());
    EXPECT_EQ(shell.tray->id, "tuvio-tray");
    EXPECT_EQ(shell.tray->tooltip, "Brenlo");
    EXPECT_TRUE(shell.tray->menu_on_left_click);
    EXPECT_FALSE(shell.tray->fallback_png.empty());
    std::vector<std::string> lines;
    describe(shell.tray->menu, "", lines);
    // With nothing stored the theme counts as "system", hence the single mark. The shortcut in the
    // capture entry is the text that FakeShell gives for any shortcut.
    const std::vector<std::string> expected{
        "item open Open Brenlo",
        "item review Review the Later box",
        "---",
        "item capture Stash a thought (Ctrl+Shift+Space)",
        "---",
        "submenu Appearance",
        "  check theme_light Light [ ]",
        "  check theme_dark Dark [ ]",
        "  check theme_system Match System [x]",
        "---",
        "item feedback Send feedback\u2026",
        "---",
        "check autostart Start at Login [ ]",
        "item quit Quit",
    };
    EXPECT_EQ(lines, expected);
}

TEST(TrayMenu, MarksAtStartFollowTheStoredPreferenceExactly) {
    struct Case {
        const char* theme;
        bool light, dark, system;
    };
    // The last two cases show that an empty or differently written value marks nothing: there is
    // no fallback to "system" here.
    const Case cases[] = {
        {"light", true, false, false}, {"dark", false, true, false},  {"system", false, false, true},
        {"", false, false, false},     {"Dark", false, false, false},
    };
    for (const Case& c : cases) {
        const auto menu = tray_menu("Ctrl+Shift+Space", c.theme);
        // Separators count as entries: open, review, separator, capture, separator, and then
        // Appearance at index 5.
        const auto& marks = menu.at(5).entries;
        ASSERT_EQ(marks.size(), 3u);
        EXPECT_EQ(marks[0].checked, c.light) << c.theme;
        EXPECT_EQ(marks[1].checked, c.dark) << c.theme;
        EXPECT_EQ(marks[2].checked, c.system) << c.theme;
    }
}

TEST_F(MenuTest, StoredDarkChecksOnlyDarkAtStart) {
    // Must come before start(), because the marks are set from the stored theme when setup makes
    // the tray.
    testing::write_file(host.app.store->path(), R"({"theme":"dark"})");
    start();
    const auto& marks = shell.tray->menu.at(5).entries;
    EXPECT_EQ(std::vector<bool>({marks[0].checked, marks[1].checked, marks[2].checked}),
              std::vector<bool>({false, true, false}));
}

TEST_F(MenuTest, EachEntryDoesWhatItsIdSays) {
    // An id and the complete log it must produce; an empty log means that the id is ignored.
    struct Case {
        std::string id;
        std::vector<std::string> log;
    };
    // The first three share the steps that bring the main window and the application forward, and
    // two of them then raise an event. Capture asks for the frontmost process before it shows its
    // window, since afterwards the answer could be the app itself. The last three ids miss by
    // case, by being empty, or by naming no theme after the prefix.
    const std::vector<Case> cases{
        {"open", {"show main", "unminimize main", "focus main", "activate 4242"}},
        {"review", {"show main", "unminimize main", "focus main", "activate 4242", "emit open-review"}},
        {"feedback", {"show main", "unminimize main", "focus main", "activate 4242", "emit open-feedback"}},
        {"capture", {"frontmost", "show capture", "focus capture", "emit capture-opened"}},
        {"Open", {}},
        {"", {}},
        {"theme_", {}},
    };
    start();
    for (const Case& c : cases) {
        shell.log.clear();
        shell.events.clear();
        handle_menu_event(host, shell, c.id);
        EXPECT_EQ(shell.log, c.log) << c.id;
        for (const auto& [event, payload] : shell.events) EXPECT_TRUE(payload.is_null()) << event;
    }
    EXPECT_FALSE(shell.exit_code.has_value());
}

TEST_F(MenuTest, TheCaptureEntryRemembersTheFrontmostApplication) {
    start();
    // Set after start(), so 512 can only come from a question asked when the entry is chosen.
    shell.frontmost = 512;
    handle_menu_event(host, shell, "capture");
    EXPECT_EQ(host.prev_app.load(), 512);
}

TEST_F(MenuTest, QuitExitsWithStatusZero) {
    start();
    handle_menu_event(host, shell, "quit");
    // An empty exit_code would not equal 0, so this also shows that an exit was requested.
    EXPECT_EQ(shell.exit_code, 0);
}

TEST_F(MenuTest, ChoosingAnAppearanceSavesSetsAllThreeMarksAndTellsEveryWindow) {
    start();
    struct Case {
        std::string id;
        std::string value;
        std::vector<std::string> marks;
    };
    const std::vector<Case> cases{
        {"theme_dark", "dark", {"check theme_light off", "check theme_dark on", "check theme_system off"}},
        // The item already checked stays checked and is announced again.
        {"theme_dark", "dark", {"check theme_light off", "check theme_dark on", "check theme_system off"}},
        {"theme_light", "light", {"check theme_light on", "check theme_dark off", "check theme_system off"}},
        {"theme_system", "system", {"check theme_light off", "check theme_dark off", "check theme_system on"}},
    };
    for (const Case& c : cases) {
        shell.log.clear();
        shell.events.clear();
        handle_menu_event(host, shell, c.id);
        // The full log of one choice: for theme_light the three marks, then "appearance light",
        // then "emit theme-changed". All three marks are sent each time, including those that do
        // not change.
        std::vector<std::string> expected = c.marks;
        expected.push_back("appearance " + c.value);
        expected.push_back("emit theme-changed");
        EXPECT_EQ(shell.log, expected) << c.id;
        ASSERT_EQ(shell.events.size(), 1u);
        EXPECT_EQ(shell.events[0].second, c.value);
        // Read back from the file, so the choice must be on disk by the time handle_menu_event
        // returns.
        EXPECT_EQ(nlohmann::json::parse(stored_theme())["theme"], c.value) << c.id;
    }
}

TEST_F(MenuTest, TheWindowsAreMadeInTheStoredAppearance) {
    EXPECT_EQ(start_appearance(host), "system") << "no store file yet";
    testing::write_file(host.app.store->path(), R"({"theme":"dark"})");
    // The earlier call, made without a file, must not have fixed the answer.
    EXPECT_EQ(start_appearance(host), "dark");
}

TEST_F(MenuTest, ATrayThatCannotBeMadeStopsTheStart) {
    shell.tray_error = "no tray";
    std::string logged;
    host.log = [&logged](const std::string& text) { logged += text; };
    // Called directly, because start() would clear the log that the last check needs.
    setup(host, shell);
    EXPECT_EQ(shell.exit_code, 1);
    EXPECT_NE(logged.find("no tray"), std::string::npos);
    // FakeShell writes this line when the main window is given its close handler, so its absence
    // shows that setup stopped before that step.
    for (const std::string& line : shell.log) EXPECT_NE(line, "on_close main") << "later steps still ran";
}

} // namespace
} // namespace brenlo
