/*
 * Checks what Brenlo says and does depending on whether the desktop shows its tray icon. That
 * answer arrives through handle_tray_shown, before or after setup, and the messages that depend on
 * it must come out the same either way. Log lines are collected in a string, while notifications
 * are picked out of the fake shell's log. The note that Brenlo keeps running is remembered in the
 * store file, so it also holds for a later run on the same file.
 */
#include <gtest/gtest.h>

#include "core/store.hpp"
#include "host/fake_shell.hpp"
#include "host/host.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

struct TrayStateTest : ::testing::Test {
    testing::TempFolder folder;
    FakeShell shell;
    Host host{app_config()};
    std::string logged;

    void SetUp() override {
        host.app.store = make_store(folder.path() / "tuvio.json");
        // The autostart entry is pointed into the temporary folder as well, so setup works with a
        // path that belongs to the test.
        host.autostart_file = folder.path() / "autostart" / "app.brenlo.desktop";
        host.log = [this](const std::string& text) { logged += text; };
    }
    // Picks the notifications out of the shell's log, in order, so that tests can ignore the
    // window actions recorded between them.
    std::vector<std::string> notices() const {
        std::vector<std::string> found;
        for (const std::string& line : shell.log) {
            if (line.starts_with("notify ")) found.push_back(line);
        }
        return found;
    }
};

TEST_F(TrayStateTest, TheMenuGoesToTheMainWindowWhereNoTrayIconShows) {
    setup(host, shell);
    ASSERT_TRUE(shell.tray.has_value());
    EXPECT_EQ(shell.tray->window_menu_label, "main");
}

TEST_F(TrayStateTest, NoTrayHostIsSaidOnceInOneLine) {
    setup(host, shell);
    handle_tray_shown(host, shell, false);
    // Neither a repeated answer nor an icon that appears and goes again brings the line back.
    handle_tray_shown(host, shell, false);
    handle_tray_shown(host, shell, true); // an extension switched on later
    handle_tray_shown(host, shell, false);
    EXPECT_EQ(logged,
              "[brenlo] This desktop shows no tray icons; Brenlo's menu is in its window's title bar instead.\n");

    logged.clear();
    Host other{app_config()};
    // The copied log function still writes to this fixture's string, so clearing it first
    // separates the two hosts.
    other.log = host.log;
    handle_tray_shown(other, shell, true);
    EXPECT_EQ(logged, "");
}

// The shortcut's answer may come before or after the tray's: the line waits
// until it can say where the menu is, and is said once either way.
TEST_F(TrayStateTest, AShortcutFailurePointsToWhereTheMenuIs) {
    const std::string first_line =
        "[brenlo] Couldn't register the global shortcut (Ctrl+Shift+Space): taken by another program\n";
    const std::string bind_line =
        "        Or bind the command \"brenlo capture\" to keys in your desktop's keyboard settings.\n";
    struct Case {
        bool tray_first;
        bool shown;
        std::string menu_line;
    };
    // Both orders are paired with both answers. The order must not change the text; whether the
    // icon shows decides which place the menu line names.
    const Case cases[] = {
        {false, true, "        You can still use \"Stash a thought\" from the tray icon's menu.\n"},
        {true, true, "        You can still use \"Stash a thought\" from the tray icon's menu.\n"},
        {false, false, "        You can still use \"Stash a thought\" from the menu in Brenlo's window.\n"},
        {true, false, "        You can still use \"Stash a thought\" from the menu in Brenlo's window.\n"},
    };
    for (const Case& c : cases) {
        FakeShell desk;
        desk.shortcut_error = "taken by another program";
        Host fresh{app_config()};
        fresh.app.store = host.app.store;
        fresh.autostart_file = host.autostart_file;
        std::string said;
        fresh.log = [&said](const std::string& text) { said += text; };
        if (c.tray_first) handle_tray_shown(fresh, desk, c.shown);
        setup(fresh, desk);
        if (!c.tray_first) {
            EXPECT_EQ(said, "") << "said before the tray answered";
            handle_tray_shown(fresh, desk, c.shown);
        }
        // The opposite answer afterwards must add nothing. Where the icon showed at first, losing
        // it later does not even bring the line about missing tray icons.
        handle_tray_shown(fresh, desk, !c.shown);
        const std::string no_tray =
            c.shown ? ""
                    : "[brenlo] This desktop shows no tray icons; Brenlo's menu is in its window's title bar "
                      "instead.\n";
        const std::string failure = first_line + c.menu_line + bind_line;
        // Where no icon shows, that line comes before the failure, in both orders.
        EXPECT_EQ(said, no_tray + failure) << c.tray_first << c.shown;
    }
}

TEST_F(TrayStateTest, TheFirstCloseWithoutATrayIconSaysOnceThatBrenloKeepsRunning) {
    setup(host, shell);
    handle_tray_shown(host, shell, false);
    shell.log.clear();
    // False means the close was turned down: the window is hidden and the program goes on.
    EXPECT_FALSE(shell.request_close("main"));
    EXPECT_FALSE(shell.windows["main"].visible);
    EXPECT_EQ(notices(),
              (std::vector<std::string>{"notify Brenlo keeps running: Ctrl+Shift+Space stashes a thought from "
                                        "anywhere. Open Brenlo again to see your Box."}));
    // The flag has to be in the file by now, because the next run below learns of it from there.
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(host.app.store->path()))["toldKeepsRunning"], true);

    show_main(shell);
    shell.request_close("main");
    EXPECT_EQ(notices().size(), 1u) << "not again in this run";

    // Nor in the next run, which reads the same store.
    FakeShell next_desk;
    Host next{app_config()};
    // A new store is made from the same path instead of sharing the old one, so the flag can come
    // only from the file.
    next.app.store = make_store(host.app.store->path());
    next.autostart_file = host.autostart_file;
    next.log = host.log;
    setup(next, next_desk);
    handle_tray_shown(next, next_desk, false);
    next_desk.log.clear();
    next_desk.request_close("main");
    // The whole log is compared: the window is hidden and no notification goes with it.
    EXPECT_EQ(next_desk.log, (std::vector<std::string>{"hide main"}));
}

TEST_F(TrayStateTest, NothingIsSaidOnCloseWhereATrayIconShowsOrBeforeTheDesktopAnswered) {
    setup(host, shell);
    shell.request_close("main"); // not known yet
    handle_tray_shown(host, shell, true);
    show_main(shell);
    shell.request_close("main");
    EXPECT_TRUE(notices().empty());
    // A silent close must leave the flag unset; otherwise the one note would be used up without
    // the person having seen it.
    EXPECT_FALSE(store::told_keeps_running(host.app));
}

TEST_F(TrayStateTest, WithoutAShortcutTheNoteNamesOnlyTheWayBack) {
    shell.shortcut_error = "no way to bind it here";
    setup(host, shell);
    handle_tray_shown(host, shell, false);
    // With no working keys the note must not name any, so the sentence about stashing from
    // anywhere gives way to opening Brenlo again.
    shell.request_close("main");
    EXPECT_EQ(notices(), (std::vector<std::string>{
                             "notify Brenlo keeps running: Open Brenlo again to stash a thought or to see your Box."}));
}

} // namespace
} // namespace brenlo
