#include <algorithm>

#include <gtest/gtest.h>

#include "host/fake_shell.hpp"
#include "host/host.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

struct ShortcutTest : ::testing::Test {
    testing::TempFolder folder;
    FakeShell shell;
    Host host{app_config()};
    std::string logged;

    void SetUp() override {
        host.app.store = make_store(folder.path() / "tuvio.json");
        host.log = [this](const std::string& text) { logged += text; };
    }
};

TEST_F(ShortcutTest, SetupRegistersCtrlShiftSpaceOnce) {
    setup(host, shell);
    ASSERT_EQ(shell.shortcuts.size(), 1u);
    EXPECT_EQ(shell.shortcuts[0], (Shortcut{Shortcut::primary | Shortcut::shift, "space"}));
    EXPECT_EQ(logged, "");
}

TEST_F(ShortcutTest, OnlyAPressOfTheCaptureShortcutOpensTheCaptureWindow) {
    setup(host, shell);
    struct Case {
        Shortcut shortcut;
        ShortcutState state;
        bool opens;
    };
    const Case cases[] = {
        {capture_shortcut(), ShortcutState::pressed, true},
        {capture_shortcut(), ShortcutState::released, false},
        {Shortcut{Shortcut::primary, "space"}, ShortcutState::pressed, false},
        {Shortcut{Shortcut::primary | Shortcut::shift, "k"}, ShortcutState::pressed, false},
        {Shortcut{Shortcut::primary | Shortcut::shift | Shortcut::alt, "space"}, ShortcutState::pressed, false},
    };
    for (const Case& c : cases) {
        shell.windows["capture"].visible = false;
        shell.events.clear();
        shell.frontmost = 3030;
        handle_shortcut(host, shell, c.shortcut, c.state);
        EXPECT_EQ(shell.windows["capture"].visible, c.opens) << c.shortcut.key << " " << c.shortcut.modifiers;
        EXPECT_EQ(shell.events.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(host.prev_app.load(), 3030);
        }
    }
}

TEST_F(ShortcutTest, HoldingTheShortcutOpensOnThePressOnly) {
    setup(host, shell);
    handle_shortcut(host, shell, capture_shortcut(), ShortcutState::pressed);
    shell.log.clear();
    handle_shortcut(host, shell, capture_shortcut(), ShortcutState::released);
    EXPECT_TRUE(shell.log.empty());
    EXPECT_TRUE(shell.windows["capture"].visible);
}

TEST_F(ShortcutTest, ThePressesActivationTokenGoesWithTheCaptureWindowsFocusRequest) {
    setup(host, shell);
    shell.log.clear();
    handle_shortcut(host, shell, capture_shortcut(), ShortcutState::pressed, "portal-token");
    EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "focus with portal-token capture"), 1);
}

// The desktop may bind other keys than the ones asked for, at start or when the
// person changes them later; the menu, the pages and a page loaded afterwards
// all show the keys that work.
TEST_F(ShortcutTest, TheKeysTheDesktopBoundAreShownInTheMenuAndThePages) {
    setup(host, shell);
    EXPECT_EQ(shell.tray->menu[3].label, "Stash a thought (Ctrl+Shift+Space)");
    shell.log.clear();

    handle_shortcut_keys(host, shell, capture_shortcut(), "Ctrl+Shift+Space");     // as asked: nothing to tell
    handle_shortcut_keys(host, shell, Shortcut{Shortcut::primary, "k"}, "Meta+K"); // not ours
    handle_shortcut_keys(host, shell, capture_shortcut(), "");
    EXPECT_TRUE(shell.log.empty());

    handle_shortcut_keys(host, shell, capture_shortcut(), "Meta+Alt+N");
    EXPECT_EQ(shell.log,
              (std::vector<std::string>{"label capture: Stash a thought (Meta+Alt+N)", "emit shortcut-changed"}));
    EXPECT_EQ(shell.events.back().second, "Meta+Alt+N");
    handle_shortcut_keys(host, shell, capture_shortcut(), "Meta+Alt+N");
    EXPECT_EQ(shell.log.size(), 2u);

    std::optional<PageAnswer> answer;
    handle_page_call(host, shell, "main", "shell:shortcut.label", nlohmann::json::object(),
                     [&answer](PageAnswer given) { answer = std::move(given); });
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->value.text, "\"Meta+Alt+N\"");

    // A page may not pretend the keys changed.
    handle_page_call(host, shell, "main", "shell:event.emit", {{"event", "shortcut-changed"}, {"payload", "F1"}},
                     [&answer](PageAnswer given) { answer = std::move(given); });
    EXPECT_FALSE(answer->ok);
}

TEST_F(ShortcutTest, AFailedRegistrationIsLoggedOnceTheTrayHasAnsweredAndStartUpGoesOn) {
    shell.shortcut_error = "another program has already taken it";
    setup(host, shell);
    handle_tray_shown(host, shell, true);
    EXPECT_EQ(logged, "[brenlo] Couldn't register the global shortcut (Ctrl+Shift+Space): another program has already "
                      "taken it\n"
                      "        You can still use \"Stash a thought\" from the tray icon's menu.\n"
                      "        Or bind the command \"brenlo capture\" to keys in your desktop's keyboard settings.\n");
    EXPECT_TRUE(shell.tray.has_value());
    EXPECT_FALSE(shell.exit_code.has_value());
    // The menu still opens the capture window.
    handle_menu_event(host, shell, "capture");
    EXPECT_TRUE(shell.windows["capture"].visible);
}

} // namespace
} // namespace brenlo
