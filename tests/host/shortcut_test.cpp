/*
 * Checks the global shortcut that opens the capture window, from its registration to the keys
 * shown to the person. setup registers it with the fake shell; after that the tests play the
 * desktop by calling the handlers for presses, changed keys and the tray's answer. What comes of
 * it is read from the shell's log, events, tray and windows. The label for the menu and the pages
 * is drawn from the shell's own registration or from a binding of the capture command, and the
 * tests check that both places agree.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "host/fake_shell.hpp"
#include "host/host.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

// Leaves setup to the tests, because some must put a registration error into the shell before
// setup asks for the shortcut. The temporary folder is declared first and so destroyed last, after
// the host that has its store there.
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
    // The ASSERT guards the index below: with no registration there would be no element to
    // compare.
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
    // Key and modifiers must match exactly. The last case holds all the modifiers asked for and
    // alt as well, and still opens nothing, so testing for the wanted bits alone would not do.
    const Case cases[] = {
        {capture_shortcut(), ShortcutState::pressed, true},
        {capture_shortcut(), ShortcutState::released, false},
        {Shortcut{Shortcut::primary, "space"}, ShortcutState::pressed, false},
        {Shortcut{Shortcut::primary | Shortcut::shift, "k"}, ShortcutState::pressed, false},
        {Shortcut{Shortcut::primary | Shortcut::shift | Shortcut::alt, "space"}, ShortcutState::pressed, false},
    };
    for (const Case& c : cases) {
        // The cases share one shell, so what an earlier opening left behind is reset; otherwise
        // the window opened by the first case would still count as visible in the second.
        shell.windows["capture"].visible = false;
        shell.events.clear();
        shell.frontmost = 3030;
        handle_shortcut(host, shell, c.shortcut, c.state);
        EXPECT_EQ(shell.windows["capture"].visible, c.opens) << c.shortcut.key << " " << c.shortcut.modifiers;
        EXPECT_EQ(shell.events.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            // The application in front at the press is remembered, so that closing the capture
            // window can return to it.
            EXPECT_EQ(host.prev_app.load(), 3030);
        }
    }
}

TEST_F(ShortcutTest, HoldingTheShortcutOpensOnThePressOnly) {
    setup(host, shell);
    handle_shortcut(host, shell, capture_shortcut(), ShortcutState::pressed);
    // Clearing the log after the press leaves just what the release causes, which must be nothing;
    // the window stays open too.
    shell.log.clear();
    handle_shortcut(host, shell, capture_shortcut(), ShortcutState::released);
    EXPECT_TRUE(shell.log.empty());
    EXPECT_TRUE(shell.windows["capture"].visible);
}

TEST_F(ShortcutTest, ThePressesActivationTokenGoesWithTheCaptureWindowsFocusRequest) {
    setup(host, shell);
    shell.log.clear();
    // The last argument is the token that came with the press. It has to reach the focus request
    // itself, and exactly one such request is made.
    handle_shortcut(host, shell, capture_shortcut(), ShortcutState::pressed, "portal-token");
    EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "focus with portal-token capture"), 1);
}

// The desktop may bind other keys than the ones asked for, at start or when the
// person changes them later; the menu, the pages and a page loaded afterwards
// all show the keys that work.
TEST_F(ShortcutTest, TheKeysTheDesktopBoundAreShownInTheMenuAndThePages) {
    setup(host, shell);
    // Before the desktop reports other keys, the label shows the ones asked for. The capture item
    // is the fourth in the menu, so adding an item above it moves this index.
    EXPECT_EQ(shell.tray->menu[3].label, "Stash a thought (Ctrl+Shift+Space)");
    shell.log.clear();

    handle_shortcut_keys(host, shell, capture_shortcut(), "Ctrl+Shift+Space");     // as asked: nothing to tell
    handle_shortcut_keys(host, shell, Shortcut{Shortcut::primary, "k"}, "Meta+K"); // not ours
    // An empty report names no keys, so the label in use stays as it is.
    handle_shortcut_keys(host, shell, capture_shortcut(), "");
    EXPECT_TRUE(shell.log.empty());

    handle_shortcut_keys(host, shell, capture_shortcut(), "Meta+Alt+N");
    // One change gives two effects in this order: the tray item is relabelled, then the pages are
    // told.
    EXPECT_EQ(shell.log,
              (std::vector<std::string>{"label capture: Stash a thought (Meta+Alt+N)", "emit shortcut-changed"}));
    EXPECT_EQ(shell.events.back().second, "Meta+Alt+N");
    handle_shortcut_keys(host, shell, capture_shortcut(), "Meta+Alt+N");
    // The same keys reported again add nothing to the two entries above.
    EXPECT_EQ(shell.log.size(), 2u);

    std::optional<Answer> answer;
    handle_page_call(host, shell, "main", "shell:shortcut.label", nlohmann::json::object(),
                     [&answer](Answer given) { answer = std::move(given); });
    ASSERT_TRUE(answer && answer->ok);
    // The answer's text is JSON, so the string arrives with its quotes.
    EXPECT_EQ(answer->value.text, "\"Meta+Alt+N\"");

    // A page may not pretend the keys changed.
    handle_page_call(host, shell, "main", "shell:event.emit", {{"event", "shortcut-changed"}, {"payload", "F1"}},
                     [&answer](Answer given) { answer = std::move(given); });
    // The variable still holds the successful answer from the call before, so this also fails if
    // the second call gives no answer at all.
    EXPECT_FALSE(answer->ok);
}

TEST_F(ShortcutTest, AFailedRegistrationIsLoggedOnceTheTrayHasAnsweredAndStartUpGoesOn) {
    shell.shortcut_error = "another program has already taken it";
    setup(host, shell);
    // The message names the place where the menu can be found, so it is written when the tray's
    // answer is known and not by setup alone.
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

// Makes a page call from the main window without arguments and returns its answer. It uses EXPECT
// because ASSERT returns without a value and does not compile in a function that returns one; a
// call left unanswered is reported and gives a default Answer. The callback must run before
// handle_page_call returns, as it writes to a local.
Answer call_page(Host& host, FakeShell& shell, const std::string& operation) {
    std::optional<Answer> answer;
    handle_page_call(host, shell, "main", operation, nlohmann::json::object(),
                     [&answer](Answer given) { answer = std::move(given); });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(Answer{});
}

// The tray item, a page that opens and a page that is open show keys only
// while some open the capture window: the desktop's own grab or portal, or a
// binding of `brenlo capture` in its keyboard settings.
TEST_F(ShortcutTest, TheLabelsNameKeysOnlyWhileTheDesktopHasBoundSome) {
    struct Case {
        const char* what;
        // Without a value the registration succeeds and the shell's own grab counts as held.
        std::optional<std::string> registration_error;
        std::string command_keys;
        const char* menu;
        const char* label;
    };
    // The second case settles which keys win: with the grab on Ctrl+Shift+Space and a binding on
    // Ctrl+Alt+K, the grab is shown. The binding counts when registration has failed, and with
    // neither the page gets JSON null and the menu item has no brackets.
    const Case cases[] = {
        {"grab held", std::nullopt, "", "Stash a thought (Ctrl+Shift+Space)", "\"Ctrl+Shift+Space\""},
        {"grab held, a binding too", std::nullopt, "Ctrl+Alt+K", "Stash a thought (Ctrl+Shift+Space)",
         "\"Ctrl+Shift+Space\""},
        {"nothing bound", "no global shortcuts here", "", "Stash a thought", "null"},
        {"a custom binding", "no global shortcuts here", "Ctrl+Alt+K", "Stash a thought (Ctrl+Alt+K)",
         "\"Ctrl+Alt+K\""},
    };
    for (const Case& c : cases) {
        FakeShell desktop;
        Host fresh{app_config()};
        fresh.app.store = make_store(folder.path() / "tuvio.json");
        fresh.log = [](const std::string&) {};
        desktop.shortcut_error = c.registration_error;
        setup(fresh, desktop);
        // Plays the desktop reporting which keys run the command. setup has to come first, since
        // it is what asks to follow the command with the argument "capture".
        desktop.command_keys_changed(c.command_keys);
        EXPECT_EQ(desktop.followed_args, std::vector<std::string>{"capture"}) << c.what;
        const std::string menu = capture_item_label(capture_shortcut_label(fresh, desktop));
        EXPECT_EQ(menu, c.menu) << c.what;
        EXPECT_EQ(call_page(fresh, desktop, "shell:shortcut.label").value.text, c.label) << c.what;
    }
}

TEST_F(ShortcutTest, KeysBoundOrRemovedInTheDesktopsSettingsReachTheMenuAndThePages) {
    shell.shortcut_error = "no global shortcuts here";
    setup(host, shell);
    EXPECT_EQ(shell.tray->menu[3].label, "Stash a thought");
    shell.log.clear();
    shell.events.clear();

    shell.command_keys_changed("Ctrl+Alt+K");
    shell.command_keys_changed("Ctrl+Alt+K"); // told again, nothing new
    shell.command_keys_changed("");
    // Three reports give two pairs of entries: the first sets the keys, the repeat is dropped, and
    // the empty one removes them.
    EXPECT_EQ(shell.log,
              (std::vector<std::string>{"label capture: Stash a thought (Ctrl+Alt+K)", "emit shortcut-changed",
                                        "label capture: Stash a thought", "emit shortcut-changed"}));
    ASSERT_EQ(shell.events.size(), 2u);
    EXPECT_EQ(shell.events[0].second, "Ctrl+Alt+K");
    // Removed keys are sent as null and not as an empty string, matching what a page gets when it
    // asks with nothing bound.
    EXPECT_TRUE(shell.events[1].second.is_null());
}

TEST_F(ShortcutTest, ThePagesAreToldWhichFixThisDesktopOffers) {
    setup(host, shell);
    // Changed after setup and again between the two calls, so each answer must be worked out from
    // what the shell offers at that moment. With can_bind true the page can offer to add the keys;
    // with false it is sent to the settings.
    shell.key_settings_given = {true, "Settings \u2192 Keyboard", "brenlo capture"};
    EXPECT_EQ(call_page(host, shell, "shell:shortcut.fix").value.tree(),
              (nlohmann::ordered_json{{"kind", "bind"},
                                      {"keys", "Ctrl+Shift+Space"},
                                      {"page", "Settings \u2192 Keyboard"},
                                      {"command", "brenlo capture"}}));
    shell.key_settings_given = {false, "", "/opt/brenlo/bin/brenlo capture"};
    EXPECT_EQ(call_page(host, shell, "shell:shortcut.fix").value.tree()["kind"], "settings");
}

// The button's answers. Keys that now work show everywhere at once; keys that
// another binding holds are named with their holder and change nothing.
TEST_F(ShortcutTest, BindingTheKeysInTheDesktopsSettingsAnswersWhatCameOfIt) {
    struct Case {
        const char* what;
        bool can_bind;
        CommandBound answer;
        nlohmann::ordered_json expected;
        bool shown;
    };
    // The fields after the outcome are the keys, the holder and the error. The answer to the page
    // always carries keys, empty when nothing was bound, but names a holder just for taken and an
    // error just for failed. In the second case the command already sits on Ctrl+Alt+K, so those
    // keys are shown instead of the ones asked for.
    const Case cases[] = {
        {"added",
         true,
         {CommandBound::Outcome::added, "Ctrl+Shift+Space", {}, {}},
         {{"outcome", "added"}, {"keys", "Ctrl+Shift+Space"}},
         true},
        {"there already",
         true,
         {CommandBound::Outcome::present, "Ctrl+Alt+K", {}, {}},
         {{"outcome", "present"}, {"keys", "Ctrl+Alt+K"}},
         true},
        {"taken",
         true,
         {CommandBound::Outcome::taken, {}, "Switch windows", {}},
         {{"outcome", "taken"}, {"keys", ""}, {"holder", "Switch windows"}},
         false},
        {"refused",
         true,
         {CommandBound::Outcome::failed, {}, {}, "locked"},
         {{"outcome", "failed"}, {"keys", ""}, {"error", "locked"}},
         false},
    };
    for (const Case& c : cases) {
        FakeShell desktop;
        Host fresh{app_config()};
        fresh.app.store = make_store(folder.path() / "tuvio.json");
        fresh.log = [](const std::string&) {};
        desktop.shortcut_error = "no global shortcuts here";
        setup(fresh, desktop);
        // Drops what start-up emitted, so the count below belongs to the bind call alone.
        desktop.events.clear();
        desktop.key_settings_given.can_bind = c.can_bind;
        desktop.bind_answer = c.answer;
        EXPECT_EQ(call_page(fresh, desktop, "shell:shortcut.bind").value.tree(), c.expected) << c.what;
        // The request is the same in every case: the name to show, the argument and the wanted
        // keys. What differs is how the desktop answers.
        EXPECT_EQ(desktop.binds, std::vector<std::string>{"Brenlo: Stash a thought: capture on Ctrl+Shift+Space"})
            << c.what;
        EXPECT_EQ(desktop.events.size(), c.shown ? 1u : 0u) << c.what;
        EXPECT_EQ(capture_shortcut_label(fresh, desktop).has_value(), c.shown) << c.what;
        if (c.shown) {
            EXPECT_EQ(desktop.events[0].second, c.answer.keys) << c.what;
        }
    }
    // Where Brenlo cannot change the desktop's settings it never tries.
    shell.key_settings_given.can_bind = false;
    setup(host, shell);
    EXPECT_EQ(call_page(host, shell, "shell:shortcut.bind").value.tree()["outcome"], "failed");
    // The refusal comes from Brenlo itself, so the shell must not have been asked.
    EXPECT_TRUE(shell.binds.empty());
}

} // namespace
} // namespace brenlo
