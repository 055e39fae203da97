/*
 * Checks where the capture window is placed, and how the capture and main windows are shown,
 * hidden and closed. show_capture stores the frontmost application in a PrevApp, and close_capture
 * reads it back to return the keyboard there, so the two must be given the same one. The fake
 * shell logs its calls in order, which lets the tests compare whole sequences. The last tests run
 * setup first, as it attaches the close behaviour and sets the icon.
 */
#include <gtest/gtest.h>

#include "host/fake_shell.hpp"
#include "host/host.hpp"
#include "shell/assets.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

struct PlacementCase {
    MonitorArea monitor;
    int width;
    Point expected;
};

TEST(CapturePlacement, CentresAcrossTheMonitorAndTruncatesTowardZero) {
    // The left edge is the monitor's x plus half the spare width, the top its y plus 16% of the
    // height. The fraction is cut from the sum and not from the offset: -200 + 172.8 is -27.2 and
    // gives -27, while cutting 172.8 to 172 first would give -28. A window wider than the monitor
    // gets negative spare width, so (500 - 640) / 2 puts it at -70.
    const PlacementCase cases[] = {
        {{0, 0, 2560, 1440}, 1280, {640, 230}},         // 230.4
        {{-1920, -200, 1920, 1080}, 640, {-1280, -27}}, // -27.2, not -28
        {{-1001, 0, 1001, 1001}, 640, {-820, 160}},     // -820.5, not -821
        {{0, 0, 500, 300}, 640, {-70, 48}},             // wider than the monitor
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture_position(c.monitor, c.width), c.expected)
            << c.monitor.x << "," << c.monitor.y << " " << c.monitor.width << "x" << c.monitor.height;
    }
}

TEST(ShowCapture, PlacesOnItsOwnMonitorBeforePrimary) {
    FakeShell shell;
    shell.windows["capture"].monitor = MonitorArea{-1920, -200, 1920, 1080};
    shell.windows["capture"].outer_width = 640;
    shell.primary = MonitorArea{0, 0, 2560, 1440};
    PrevApp prev;
    show_capture(shell, prev);
    // The primary monitor would have given (960, 230), so this shows which of the two was used.
    EXPECT_EQ(shell.windows["capture"].position, (Point{-1280, -27}));
}

TEST(ShowCapture, FallsBackToPrimaryMonitorAndDefaultWidth) {
    FakeShell shell;
    shell.primary = MonitorArea{0, 0, 1920, 1080};
    PrevApp prev;
    show_capture(shell, prev);
    // With no width known, 640 is used: (1920 - 640) / 2 is 640, and 16% of 1080 is 172.8, cut to
    // 172.
    EXPECT_EQ(shell.windows["capture"].position, (Point{640, 172}));
}

TEST(ShowCapture, RemembersFrontmostFirstThenShowsFocusesAndTells) {
    FakeShell shell;
    shell.frontmost = 311;
    PrevApp prev;
    show_capture(shell, prev); // no monitor known at all: not moved, still shown
    EXPECT_EQ(prev.load(), 311);
    // The frontmost application must be read before the window is shown, since afterwards it could
    // be this program. The page is told last, when its window is already up.
    const std::vector<std::string> expected{"frontmost", "show capture", "focus capture", "emit capture-opened"};
    EXPECT_EQ(shell.log, expected);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_TRUE(shell.events[0].second.is_null());
    EXPECT_TRUE(shell.windows["capture"].visible);
}

TEST(ShowCapture, WithoutTheWindowOnlyRemembers) {
    FakeShell shell;
    shell.windows.erase("capture");
    shell.frontmost = 77;
    PrevApp prev;
    show_capture(shell, prev);
    EXPECT_EQ(prev.load(), 77);
    EXPECT_TRUE(shell.events.empty());
    // Closing still returns to the remembered application, even with no window to hide.
    close_capture(shell, prev);
    EXPECT_EQ(shell.log.back(), "activate 77");
}

TEST(CloseCapture, HidesAndHandsBackToTheRememberedApplication) {
    FakeShell shell;
    PrevApp prev;
    shell.frontmost = 900;
    show_capture(shell, prev);
    shell.log.clear();
    close_capture(shell, prev);
    EXPECT_FALSE(shell.windows["capture"].visible);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"hide capture", "activate 900"}));
    EXPECT_EQ(prev.load(), 900); // kept, not cleared
}

TEST(CloseCapture, OpenedTwiceReturnsToThisProgram) {
    FakeShell shell;
    PrevApp prev;
    shell.frontmost = 900;
    show_capture(shell, prev);
    shell.frontmost = shell.own; // the capture window is now frontmost
    // The second opening overwrites 900 with this program's own number, so closing goes to 4242
    // and the first application is no longer known.
    show_capture(shell, prev);
    EXPECT_EQ(shell.events.size(), 2u);
    shell.log.clear();
    close_capture(shell, prev);
    EXPECT_EQ(shell.log.back(), "activate 4242");
}

TEST(CloseCapture, NothingRememberedActivatesNothing) {
    FakeShell shell;
    PrevApp prev;
    // Here -1 stands for no application in front; closing then hides the window and skips the
    // activation.
    shell.frontmost = -1;
    show_capture(shell, prev);
    shell.log.clear();
    close_capture(shell, prev);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"hide capture"}));
}

TEST(ShowMain, ShowsRestoresFocusesThenActivatesThisProgram) {
    FakeShell shell;
    shell.windows["main"].visible = false;
    shell.windows["main"].minimized = true;
    show_main(shell);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"show main", "unminimize main", "focus main", "activate 4242"}));
    EXPECT_TRUE(shell.windows["main"].visible);
    EXPECT_FALSE(shell.windows["main"].minimized);
}

TEST(ShowMain, WithoutTheWindowStillActivates) {
    FakeShell shell;
    shell.windows.erase("main");
    show_main(shell);
    // Bringing the program to the front does not depend on the window being there.
    EXPECT_EQ(shell.log, (std::vector<std::string>{"activate 4242"}));
}

TEST(Setup, ClosingTheMainWindowHidesIt) {
    FakeShell shell;
    Host host(app_config());
    setup(host, shell);
    EXPECT_FALSE(shell.request_close("main"));
    // Indexing the map would create a missing window, so its presence is checked before its fields
    // are read.
    ASSERT_TRUE(shell.windows.contains("main"));
    EXPECT_FALSE(shell.windows["main"].visible);
    show_main(shell);
    EXPECT_TRUE(shell.windows["main"].visible);
}

TEST(Setup, ClosingTheCaptureWindowActsAsEscape) {
    FakeShell shell;
    Host host(app_config());
    setup(host, shell);
    shell.frontmost = 900;
    // Uses the host's own PrevApp, because the close handler attached by setup reads from that
    // one.
    show_capture(shell, host.prev_app);
    shell.log.clear();
    // Alt+F4 on the panel: hidden, not destroyed, and the keyboard goes back.
    EXPECT_FALSE(shell.request_close("capture"));
    ASSERT_NE(shell.window("capture"), nullptr);
    EXPECT_FALSE(shell.windows["capture"].visible);
    EXPECT_EQ(shell.log, (std::vector<std::string>{"hide capture", "activate 900"}));
    // It stays for the rest of the run: the next opening shows it again and
    // the page is told to start afresh, which drops the text typed before.
    shell.events.clear();
    show_capture(shell, host.prev_app);
    EXPECT_TRUE(shell.windows["capture"].visible);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "capture-opened");
}

TEST(Setup, WithoutMainWindowAttachesNothingAndSetsTheIcon) {
    FakeShell shell;
    shell.windows.erase("main");
    Host host(app_config());
    setup(host, shell);
    EXPECT_EQ(shell.icon_bytes, dock_icon_png().size());
    const unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The three-iterator std::equal reads as many bytes from the icon as the signature has, so the
    // icon must be at least that long.
    ASSERT_GE(dock_icon_png().size(), sizeof png_signature);
    EXPECT_TRUE(std::equal(std::begin(png_signature), std::end(png_signature), dock_icon_png().begin()));
}

} // namespace
} // namespace brenlo
