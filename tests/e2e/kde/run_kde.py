"""End-to-end tests on KDE Plasma's own compositor: KWin 5.27 on a virtual
output with xdg-desktop-portal-kde, all on the private session bus this runs
in, and Brenlo running natively on Wayland. Keys are real key presses through
KWin's fake-input protocol; the window list and the focus come from KWin
scripts. One KWin start serves the whole suite.

    dbus-run-session -- /usr/bin/python3 tests/e2e/kde/run_kde.py --binary build/test/brenlo \
        --fake-input build/test/kde/fake_input
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness import App, Context, Suite, TrayHost, case, cases_in, check, eventually  # noqa: E402
from kwin_desktop import FIGURES, Desktop, Keyboard, Probe, figure  # noqa: E402
from screen_box import longest_light_run, pixel_at  # noqa: E402

from gi.repository import GLib  # noqa: E402

SHORTCUT_KEYS = "ctrl+shift+space"


class Brenlo(App):
    """The one run of the program the suite shares, natively on Wayland, read through WebDriver."""

    def __init__(self, context):
        super().__init__(context, folder=context.desktop.work, prefix="brenlo-kde-")
        self.__enter__()

    def call(self, *args):
        return self.run("call", *args, text=True)

    def page(self, label, script):
        self.driver.switch_to_label(label)
        return self.driver.execute(script)

    def field_ready(self):
        """The capture field has the page's focus and is empty: typing may begin."""
        return self.page("capture", "const f = document.querySelector('.capture__input');"
                                    "return f !== null && document.activeElement === f && f.value === ''"
                                    " && document.hasFocus();")


class KdeContext(Context):
    def __init__(self, binary, desktop, keyboard, out_dir):
        super().__init__(binary, desktop, out_dir)
        self.keyboard = keyboard
        self.app = None
        self.probe = None
        self.tray = None


def press_shortcut_until_capture_is_active(context):
    """Presses the shortcut as keys; gives the time until KWin made the capture window active."""
    desktop = context.desktop
    sent = int(time.time() * 1000)
    context.keyboard.keys(SHORTCUT_KEYS)
    active = eventually(lambda: next((t for t, caption in desktop.activations_since(sent) if caption == "capture"),
                                     None), what="the capture window to become active")
    check(desktop.active() == "capture", f"the capture window is the active one: {desktop.windows()}")
    return (active - sent) / 1000


def stash_returns_focus_to_probe(context, text):
    app, desktop = context.app, context.desktop
    eventually(app.field_ready, what="the capture field to have the focus")
    context.keyboard.type(text)
    eventually(lambda: app.page("capture", "return document.querySelector('.capture__input').value") == text,
               what="the typed thought in the capture field")
    context.keyboard.keys("ctrl+enter")
    eventually(lambda: text in app.later_texts(), what="the thought in the store file")
    eventually(lambda: desktop.window("capture") is None, what="the capture window to close")
    eventually(lambda: desktop.active() == "Focus probe", what="the focus to return to the other window")
    eventually(lambda: context.probe.state()["focused"], what="the other window to see its focus back")


@case
def the_main_window_shows_natively_on_wayland(context):
    # KWin runs without Xwayland and the program sees no X display: every
    # window it lists is a Wayland client's.
    desktop = context.desktop
    # No tray host of KDE's runs here (Plasma's shell is not started): a
    # stand-in watcher takes the item, to read its menu.
    context.tray = TrayHost(desktop.env)
    started = time.monotonic()
    context.app = Brenlo(context)
    main = eventually(lambda: desktop.window("Brenlo"), timeout=20, what="the main window in KWin's list")
    figure("start to main window listed (s)", time.monotonic() - started)
    check(main["width"] >= 380 and main["height"] >= 460, f"its size: {main}")
    context.app.main_page()
    # WebDriver's own browsing window is not the program's: out of sight.
    desktop.run_script("workspace.clientList().forEach(function (c) {"
                       "  if (c.caption === 'WebDriver') c.minimized = true;"
                       "});")
    desktop.screenshot(os.path.join(context.out_dir, "kde-main.png"))


@case
def the_portal_binds_ctrl_shift_space(context):
    desktop = context.desktop
    component = eventually(lambda: next((path for path in desktop.bus.call_sync(
        "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "allComponents", None, None, 0, 5000,
        None).unpack()[0] if path.endswith("/brenlo")), None), what="Brenlo's shortcut group in KDE's shortcuts")
    infos = desktop.bus.call_sync("org.kde.kglobalaccel", component, "org.kde.kglobalaccel.Component",
                                  "allShortcutInfos", None, None, 0, 5000, None).unpack()[0]
    ctrl, shift, space = 0x04000000, 0x02000000, 0x20
    check([(info[0], info[1], info[6]) for info in infos] == [("capture", "Stash a thought", [ctrl | shift | space])],
          f"one shortcut on Ctrl+Shift+Space, named for the person: {infos}")
    check("Stash a thought (Ctrl+Shift+Space)" in context.tray.entries(), "the tray menu names the keys")


@case
def the_shortcut_pressed_as_keys_stashes_a_thought_and_gives_the_focus_back(context):
    desktop = context.desktop
    context.probe = Probe(desktop)
    eventually(lambda: desktop.active() == "Focus probe", what="the other window to take the focus")
    took = press_shortcut_until_capture_is_active(context)
    figure("shortcut keys to capture active, first opening (s)", took)
    # A layer surface above every window: centred on the 1280x800 output, its
    # top at 16 % of the height.
    capture = desktop.window("capture")
    check((capture["x"], capture["y"], capture["width"], capture["height"]) == (320, 128, 640, 110),
          f"its place and size: {capture}")
    check(capture["pid"] in context.app.pids(), f"the program's own: {capture}")
    check(capture["layer"] > desktop.window("Focus probe")["layer"], f"above the other window: {desktop.windows()}")
    ready_from = time.monotonic()
    eventually(context.app.field_ready, what="the capture field to have the focus")
    figure("capture active to field focused, first opening (s)", time.monotonic() - ready_from)
    desktop.screenshot(os.path.join(context.out_dir, "kde-capture.png"))
    stash_from = time.monotonic()
    stash_returns_focus_to_probe(context, "Buy stamps")
    figure("typed, stashed and focus back (s)", time.monotonic() - stash_from)
    check(context.probe.state()["text"] == "", f"no key reached the other window: {context.probe.state()}")
    state = json.loads(context.app.call("get_state").stdout)
    check([item["text"] for item in state["laterItems"]][:1] == ["Buy stamps"],
          f"brenlo call get_state has it: {state['laterItems']}")
    # Later openings, for the figure.
    for attempt in range(3):
        figure("shortcut keys to capture active, later openings (s)",
               press_shortcut_until_capture_is_active(context))
        eventually(context.app.field_ready, what="the capture field to have the focus")
        context.keyboard.keys("escape")
        eventually(lambda: desktop.active() == "Focus probe", what="the focus back after Escape")


@case
def escape_stashes_nothing_and_gives_the_focus_back(context):
    desktop, app = context.desktop, context.app
    before = app.later_texts()
    # In the dark, to look at: nothing but the card's soft shadow around it.
    context.tray.click("Dark")
    eventually(lambda: app.page("capture", "return document.documentElement.dataset.theme") == "dark",
               what="the capture panel to turn dark")
    press_shortcut_until_capture_is_active(context)
    eventually(app.field_ready, what="the capture field to have the focus")
    desktop.screenshot(os.path.join(context.out_dir, "kde-capture-dark.png"))
    context.tray.click("Match System")
    context.keyboard.type("Never mind")
    eventually(lambda: app.page("capture", "return document.querySelector('.capture__input').value")
               == "Never mind", what="the typed text")
    context.keyboard.keys("escape")
    eventually(lambda: desktop.window("capture") is None, what="the capture window to close")
    eventually(lambda: desktop.active() == "Focus probe", what="the focus to return to the other window")
    time.sleep(0.3)
    check(app.later_texts() == before, f"nothing stashed: {app.later_texts()}")
    check(context.probe.state()["text"] == "", "no key reached the other window")


@case
def an_open_capture_window_is_focused_again_from_another_window(context):
    desktop, app = context.desktop, context.app
    press_shortcut_until_capture_is_active(context)
    eventually(app.field_ready, what="the capture field to have the focus")
    context.keyboard.type("half a thought")
    eventually(lambda: app.page("capture", "return document.querySelector('.capture__input').value")
               == "half a thought", what="the typed text")
    # The person goes back to the other window and types there: the program's
    # own last key event is no longer the desktop's latest.
    desktop.activate("Focus probe")
    context.keyboard.type("elsewhere")
    eventually(lambda: context.probe.state()["text"].endswith("elsewhere"), what="the keys in the other window")
    check(desktop.window("capture") is not None, "the capture window is still open behind")
    took = press_shortcut_until_capture_is_active(context)
    figure("shortcut keys to an open capture window active again (s)", took)
    check(not desktop.window("capture")["demandsAttention"], "focused, not merely asking for attention")
    eventually(app.field_ready, what="the field emptied and focused again")
    stash_returns_focus_to_probe(context, "Water the plants")


@case
def keys_the_person_binds_in_kde_show_in_the_page_and_the_menu(context):
    desktop, app = context.desktop, context.app
    # What System Settings does when the person records other keys: Meta+Alt+N.
    meta, alt, key_n = 0x10000000, 0x08000000, 0x4e
    desktop.bus.call_sync("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "setForeignShortcut",
                          GLib.Variant("(asai)", (["brenlo", "capture", "", ""], [meta | alt | key_n])),
                          None, 0, 5000, None)
    eventually(lambda: "Meta+Alt+N" in app.page("main", "return document.body.innerText"),
               what="the page to show the keys KDE bound")
    eventually(lambda: "Stash a thought (Meta+Alt+N)" in context.tray.entries(),
               what="the tray menu to show the keys KDE bound")
    context.keyboard.keys("super+alt+n")
    eventually(lambda: desktop.active() == "capture", what="the new keys to open the capture window")
    context.keyboard.keys("escape")
    eventually(lambda: desktop.active() == "Focus probe", what="the focus back after Escape")


def looks(context, look, shot):
    """The main page's look, and, on a screenshot, its title bar's: whether
    both are that look."""
    app, desktop = context.app, context.desktop
    if app.page("main", "return document.documentElement.dataset.theme") != look:
        return False
    main = desktop.window("Brenlo")
    if desktop.screenshot(shot) is None:
        return True  # nothing to look at: the page's word stands
    bar = sum(pixel_at(shot, main["x"] + 40, main["y"] + 14)) / 3
    return bar < 90 if look == "dark" else bar > 180


@case
def match_system_follows_kdes_colour_scheme_live(context):
    desktop = context.desktop
    check(context.app.call("get_theme").stdout.strip() == '"system"', "Match System is the stored choice")
    desktop.activate("Brenlo")
    desktop.set_colour_scheme("BrenloTestDark", "35,38,41")
    shot = os.path.join(context.out_dir, "kde-system-dark.png")
    eventually(lambda: looks(context, "dark", shot), timeout=15, what=f"the page and title bar dark ({shot})")
    desktop.set_colour_scheme("BrenloTestLight", "239,240,241")
    shot = os.path.join(context.out_dir, "kde-system-light-again.png")
    eventually(lambda: looks(context, "light", shot), timeout=15, what=f"light again, live ({shot})")


@case
def dark_chosen_darkens_the_whole_window_with_nothing_light_in_it(context):
    desktop = context.desktop
    desktop.activate("Brenlo")
    context.tray.click("Dark")
    try:
        shot = os.path.join(context.out_dir, "kde-dark.png")
        eventually(lambda: looks(context, "dark", shot), timeout=15, what=f"the page and title bar dark ({shot})")
        if desktop.screenshot(shot) is not None:
            main = desktop.window("Brenlo")
            run = longest_light_run(shot, main["x"], main["y"], main["width"], main["height"])
            check(run < 30, f"a light box in the dark window, {run} px wide (see {shot})")
    finally:
        context.tray.click("Match System")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fake-input", required=True)
    parser.add_argument("--out", default=tempfile.gettempdir(), help="where screenshots and logs go")
    parser.add_argument("only", nargs="*", help="names of tests to run")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    suite_started = time.monotonic()
    suite = Suite(options.only)
    work = tempfile.mkdtemp(prefix="brenlo-kde-")
    try:
        with Desktop(work) as desktop:
            context = KdeContext(os.path.realpath(options.binary), desktop, Keyboard(desktop, options.fake_input),
                                 options.out)

            def on_failure(test, error):
                shot = os.path.join(options.out, f"kde-failed-{test.__name__}.png")
                return f" (screen: {shot if desktop.screenshot(shot) is not None else 'none'})"
            try:
                suite.run(cases_in(sys.modules[__name__]), context, on_failure)
            finally:
                if context.app:
                    context.app.close()
                if context.tray:
                    context.tray.close()
            shutil.copy(desktop.log_path, os.path.join(options.out, "kwin.log"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for name, values in FIGURES.items():
        print(f"figure: {name}: median {statistics.median(values):.3f}, worst {max(values):.3f}, n={len(values)}")
    print(f"figure: suite time (s): {time.monotonic() - suite_started:.1f}")
    print(suite.summary())
    return 1 if suite.failed or not suite.passed else 0


if __name__ == "__main__":
    sys.exit(main())
