"""End-to-end tests of the real program on headless GNOME Shell 43 (Wayland,
gnome-settings-daemon's media keys), driven with real input through mutter's
RemoteDesktop, in one shell start and two parts: first with the AppIndicator
extension as the tray host and a custom shortcut the person made by hand,
then GNOME as Debian, Fedora and RHEL ship it, the extension turned off and
no shortcut until Brenlo's own button sets it. One Brenlo per part; another
Wayland window, which records its focus and what it receives, plays the
application the person was in.

    /usr/bin/python3 tests/e2e/run_gnome.py --binary build/test/brenlo --out DIR
"""
import argparse
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import time
import traceback

import gi

gi.require_version("Gio", "2.0")
from gi.repository import GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gnome_desktop import GnomeDesktop  # noqa: E402
from harness import DataFolder, Suite, case, cases_in, check, eventually, poll, stop  # noqa: E402
from screen_box import card_box, colour_box, pixel_at, placement  # noqa: E402
from tray_icon import find_tray_icon  # noqa: E402

RECORDER = "Focus recorder"
CAPTURE = "capture"
MAIN = "Brenlo"


class Session(DataFolder):
    """The desktop, Brenlo and the recorder window, shared by every test."""

    def __init__(self, desktop, binary, out):
        super().__init__(desktop.client_env, folder=desktop.root, prefix="brenlo-gnome-data-")
        self.desktop, self.binary, self.out = desktop, binary, out
        self.app = None
        self.recorder = None
        self.recorder_log = os.path.join(desktop.root, "recorder.log")

    def start(self, bind_by_hand=True, log_name="brenlo.log"):
        if bind_by_hand:
            # The binding a person makes in Settings > Keyboard > Custom Shortcuts.
            # The media keys plugin runs the command with its own environment,
            # which is this desktop's, with the data folder of this run.
            self.desktop.bind_custom_shortcut("Stash a thought", f"env XDG_DATA_HOME={self.data_home} "
                                              f"{self.binary} capture", "<Control><Shift>space")
        self.log_path = os.path.join(self.out, log_name)
        log = open(self.log_path, "wb")
        self.app = subprocess.Popen([self.binary], env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL)
        log.close()
        eventually(lambda: self.window(MAIN), 60, "Brenlo's main window")
        time.sleep(1)  # its page drawn
        if bind_by_hand:
            self.desktop.screenshot(os.path.join(self.out, "gnome-main-window.png"))
            self.start_recorder()

    def start_recorder(self):
        # The recorder comes last, maximized, so that it is the window the
        # focus goes back to and a click below the top bar lands in it.
        self.recorder = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "focus_recorder.py"),
                                          self.recorder_log, RECORDER, "--maximize"], env=self.desktop.client_env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        eventually(lambda: self.focused() == RECORDER, 30, "the recorder window focused")

    def stop(self):
        for process in (self.recorder, self.app):
            if process is not None:
                stop(process)

    # --- what the desktop shows ---

    def window(self, title, hidden=False):
        for window in self.desktop.windows().values():
            if window.get("title") == title and (hidden or not window.get("is-hidden")):
                return window
        return None

    def focused(self):
        return self.desktop.focused_title()

    def recorder_events(self):
        try:
            with open(self.recorder_log) as f:
                return [line.rstrip("\n") for line in f]
        except OSError:
            return []

    def recorder_text(self):
        texts = [e[5:] for e in self.recorder_events() if e.startswith("text ")]
        return texts[-1] if texts else ""

    def brenlo(self, *args):
        result = subprocess.run([self.binary, *args], env=self.env, capture_output=True, timeout=30, text=True)
        check(result.returncode == 0, f"brenlo {' '.join(args)} failed: {result.stderr}")
        return result.stdout

    def focus_recorder(self):
        """A click in the recorder, as a person would go back to their editor."""
        # Far right and low: clear of Brenlo's windows, which the shell places left of it.
        self.desktop.click(self.desktop.width - 60, self.desktop.height - 60)
        eventually(lambda: self.focused() == RECORDER, 10, "the recorder focused by a click")

    def capture_focused(self):
        eventually(lambda: self.focused() == CAPTURE, 15, "the capture window focused")
        # The page empties and focuses its field on every opening; a key typed
        # before that would be lost, so the test waits for the page to say so.
        time.sleep(0.3)

    def stash_via_keys(self, text):
        self.desktop.type_text(text)
        self.desktop.chord("Control_L", "Return")
        eventually(lambda: text in self.later_texts(), 10, f"{text!r} in the store file")

    def press_shortcut(self):
        self.desktop.chord("Control_L", "Shift_L", "space")

    def stash_over_recorder(self, text, shot=None):
        """From the recorder, the shortcut, the thought typed and stashed and the
        focus back: gives what the recorder saw meanwhile, which holds no key."""
        self.focus_recorder()
        before = len(self.recorder_events())
        self.press_shortcut()
        self.capture_focused()
        if shot:
            self.desktop.screenshot(os.path.join(self.out, shot))
        self.stash_via_keys(text)
        eventually(lambda: self.focused() == RECORDER, 10, "the focus back in the recorder")
        events = self.recorder_events()[before:]
        check(not any(e.startswith("text ") for e in events), f"keys leaked into the recorder: {events}")
        return events


@case
def main_window_and_tray_item_are_shown(s):
    check(s.window(MAIN) is not None, "the main window is not shown")
    shot = s.desktop.screenshot(os.path.join(s.out, "gnome-top-bar.png"))
    icon = find_tray_icon(shot, s.desktop.width)
    check(icon is not None, f"no tray icon in the top bar of {shot}")
    # The item is registered with the extension's watcher, as the shell sees it.
    items = s.desktop.get_property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
    check(len(items) == 1, f"the watcher lists {items}")


@case
def custom_shortcut_opens_capture_stashes_and_gives_focus_back(s):
    events = s.stash_over_recorder("call the plumber", shot="gnome-capture.png")
    state = json.loads(s.brenlo("call", "get_state"))
    check(state["laterItems"][0]["text"] == "call the plumber", f"get_state gives {state['laterItems']}")
    check("out" in events and events[-1] == "in", f"the recorder saw {events}")


@case
def an_open_capture_window_takes_the_focus_back_and_escape_cancels(s):
    s.focus_recorder()
    s.press_shortcut()
    s.capture_focused()
    s.desktop.type_text("half a thought")
    # The person clicks back into their editor with the capture window open,
    # then presses the shortcut again.
    s.focus_recorder()
    check(s.window(CAPTURE) is not None, "the capture window closed when it lost the focus")
    before_text = s.recorder_text()
    s.press_shortcut()
    s.capture_focused()
    s.desktop.type_text("second")
    s.desktop.chord("Escape")
    eventually(lambda: s.window(CAPTURE) is None, 10, "the capture window hidden after Escape")
    eventually(lambda: s.focused() == RECORDER, 10, "the focus back in the recorder after Escape")
    check(s.recorder_text() == before_text, f"keys leaked into the recorder: {s.recorder_text()!r}")
    later = s.later_texts()
    check(not any("second" in t or "half" in t for t in later), f"Escape stashed something: {later}")


def open_tray_menu(s):
    shot = s.desktop.screenshot(os.path.join(s.out, "gnome-top-bar.png"))
    icon = find_tray_icon(shot, s.desktop.width)
    check(icon is not None, "no tray icon to click")
    s.desktop.click(*icon)
    time.sleep(0.5)
    return icon


def menu_item(s, steps):
    """Walks the open tray menu with the arrow keys, as a keyboard user does,
    and chooses the item reached."""
    for step in steps:
        s.desktop.chord(step)
        time.sleep(0.1)
    s.desktop.chord("Return")


@case
def tray_menu_stash_a_thought_opens_capture(s):
    s.focus_recorder()
    open_tray_menu(s)
    s.desktop.screenshot(os.path.join(s.out, "gnome-tray-menu.png"))
    # Open Brenlo, Review the Later box, Stash a thought.
    menu_item(s, ["Down", "Down", "Down"])
    s.capture_focused()
    s.stash_via_keys("from the tray")
    eventually(lambda: s.focused() == RECORDER, 10, "the focus back in the recorder")


def check_capture_placement(s, theme):
    """The card centred across the monitor, its top at about 16 % of its
    height, and nothing but its soft shadow around it, measured on a
    screenshot."""
    s.focus_recorder()
    s.press_shortcut()
    s.capture_focused()
    time.sleep(0.5)  # the shell's opening animation, then the panel's own
    shot = s.desktop.screenshot(os.path.join(s.out, f"gnome-capture-{theme}.png"))
    s.desktop.chord("Escape")
    eventually(lambda: s.focused() == RECORDER, 10, "the focus back in the recorder after Escape")
    check_card(shot, s.desktop.height, theme, "GNOME Shell")


def check_card(shot, height, theme, desktop):
    box = card_box(shot, skip_top=40)
    check(box is not None, f"no capture card on {shot}")
    centre, top = placement(box, height)
    print(f"figure: {desktop} capture card, {theme}: box {box}, centre x {centre:.1f}, "
          f"top {top:.2%} of the height", flush=True)
    left, top_px, right, bottom = box
    # The window's top at 16 %, the card 6 px below it, as on X11.
    check(abs(centre - 640) <= 8 and 0.155 <= top <= 0.18, f"the card is not centred near 16 %: {box} on {shot}")
    check(600 <= right - left + 1 <= 660 and bottom - top_px + 1 <= 110, f"not the card alone: {box} on {shot}")
    # Past the room the panel's window keeps for the card's shadow (6 px
    # beside, about 30 below), the window behind shows as it is: no grey box
    # or band around the card.
    behind = pixel_at(shot, left - 60, top_px + 30)
    for x, y in ((left - 10, top_px + 30), (right + 10, top_px + 30), ((left + right) // 2, bottom + 34),
                 (left - 10, bottom + 34), (right + 10, top_px - 8)):
        seen = pixel_at(shot, x, y)
        check(all(abs(a - b) <= 8 for a, b in zip(seen, behind)),
              f"at {x},{y} {seen}, not the window behind {behind}: a box around the card on {shot}")


@case
def the_capture_panel_sits_centred_near_the_top_light(s):
    check_capture_placement(s, "light")


@case
def the_capture_panel_sits_centred_near_the_top_dark(s):
    check_capture_placement(s, "dark")


CANVAS = {"light": (0xF2, 0xF0, 0xEB), "dark": (0x18, 0x1A, 0x19)}


def main_window_looks(s, look, shot):
    """Whether the main window, in front, shows the page's canvas of that look
    under a title bar of the same look, on a new screenshot."""
    s.desktop.screenshot(shot)
    box = colour_box(shot, CANVAS[look], tolerance=2)
    if box is None or box[4] < 100_000:
        return False
    left, top = box[0], box[1]
    # The title bar GTK draws, just above the page: left of its title.
    bar = sum(pixel_at(shot, left + 30, top - 20)) / 3
    return bar < 90 if look == "dark" else bar > 180


@case
def match_system_follows_gnomes_dark_style_and_its_switch_back(s):
    # GNOME's "Dark" style sets color-scheme alone; the GTK theme stays Adwaita.
    check(json.loads(s.brenlo("call", "get_theme")) == "system", "Match System is the stored choice")
    # In front of the recorder: started again, or where the shell does not
    # raise it for a start without a token, as a person would, with Alt+Tab.
    s.brenlo()
    if not poll(lambda: s.focused() == MAIN or None, 3):
        s.desktop.chord("Alt_L", "Tab")
    eventually(lambda: s.focused() == MAIN, 15, "the main window in front")
    s.desktop.gsettings_set("org.gnome.desktop.interface", "color-scheme", "'prefer-dark'")
    try:
        shot = os.path.join(s.out, "gnome-system-dark.png")
        eventually(lambda: main_window_looks(s, "dark", shot), 15, f"the dark page under a dark title bar ({shot})")
    finally:
        s.desktop.gsettings_set("org.gnome.desktop.interface", "color-scheme", "'default'")
    shot = os.path.join(s.out, "gnome-system-light-again.png")
    eventually(lambda: main_window_looks(s, "light", shot), 15, f"light again, live ({shot})")
    s.focus_recorder()


@case
def tray_menu_appearance_dark(s):
    s.focus_recorder()
    open_tray_menu(s)
    # Past the capture item to the Appearance submenu, into it, down to Dark.
    menu_item(s, ["Down", "Down", "Down", "Down", "Right", "Down"])
    eventually(lambda: json.loads(s.brenlo("call", "get_theme")) == "dark", 10, "the theme stored as dark")
    with open(s.store_file) as f:
        check(json.load(f).get("theme") == "dark", "the store file does not hold the dark theme")


class Launched:
    """A Brenlo the test did not start itself (a launcher did), stopped the
    way Session.stop stops its own."""

    def __init__(self, pid):
        self.pid, self.returncode = pid, None

    def poll(self):
        return None if os.path.exists(f"/proc/{self.pid}") else 0

    def terminate(self):
        os.kill(self.pid, signal.SIGTERM)

    def kill(self):
        os.kill(self.pid, signal.SIGKILL)

    def wait(self, timeout):
        eventually(lambda: self.poll() is not None, timeout, f"process {self.pid} to end")
        return 0


def tray_menu_entries(s):
    """The tray menu as the extension reads it from Brenlo: {label: properties}."""
    items = s.desktop.get_property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
    if len(items) != 1:
        return {}  # none yet, or a quit Brenlo's not yet dropped
    # The extension lists each item as "bus-name@object-path".
    name, path = items[0].split("@", 1)
    try:
        menu = s.desktop.get_property(name, path, "org.kde.StatusNotifierItem", "Menu")
        layout = s.desktop.call(name, menu, "com.canonical.dbusmenu", "GetLayout",
                                GLib.Variant("(iias)", (0, -1, [])))[1]
    except GLib.Error:
        return {}  # a quit Brenlo's item, still listed until the watcher drops it
    entries = {}

    def walk(node):
        _, properties, children = node
        if "label" in properties:
            entries[properties["label"]] = properties
        for child in children:
            walk(child)
    walk(layout)
    return entries


def autostart_mark(s):
    entry = tray_menu_entries(s).get("Start at Login")
    return None if entry is None else entry.get("toggle-state", 0)


def autostart_entry(s):
    return os.path.join(s.desktop.env["XDG_CONFIG_HOME"], "autostart", "app.brenlo.desktop")


# Open Brenlo, Review the Later box, Stash a thought, Appearance, Send
# feedback, Start at Login, Quit: separators are passed over.
START_AT_LOGIN = ["Down"] * 6
QUIT = ["Down"] * 7


@case
def start_at_login_from_the_tray_and_the_entry_starts_brenlo_in_the_background(s):
    entry = autostart_entry(s)
    check(not os.path.exists(entry) and autostart_mark(s) == 0, "Brenlo starts at login before it was asked")
    s.focus_recorder()
    open_tray_menu(s)
    menu_item(s, START_AT_LOGIN)
    eventually(lambda: os.path.isfile(entry), 10, "the autostart entry written")
    with open(entry) as f:
        text = f.read()
    check(f'Exec="{s.binary}" --background\n' in text, f"the entry does not start this program: {text!r}")
    eventually(lambda: autostart_mark(s) == 1, 10, "the mark to follow the entry")
    open_tray_menu(s)
    s.desktop.screenshot(os.path.join(s.out, "gnome-tray-menu-start-at-login.png"))
    menu_item(s, START_AT_LOGIN)
    eventually(lambda: not os.path.exists(entry), 10, "the autostart entry removed")
    eventually(lambda: autostart_mark(s) == 0, 10, "the mark to follow the removal")

    # On again, then Quit from the same menu: the next login starts it.
    open_tray_menu(s)
    menu_item(s, START_AT_LOGIN)
    eventually(lambda: os.path.isfile(entry), 10, "the autostart entry written again")
    open_tray_menu(s)
    menu_item(s, QUIT)
    check(s.app.wait(timeout=10) == 0, "Brenlo did not quit with status 0")
    eventually(lambda: not s.desktop.name_has_owner("app.brenlo"), 10, "Brenlo gone from the bus")

    # Logging in: the session starts the entry's own Exec line, with the
    # session's environment.
    launch = subprocess.run(
        [sys.executable, "-c", "import sys, gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio; "
         "sys.exit(0 if Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch([], None) else 1)", entry],
        env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    check(launch.returncode == 0, "the launcher did not run the entry")
    eventually(lambda: s.desktop.name_has_owner("app.brenlo"), 30, "Brenlo started from the entry")
    pid = s.desktop.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", ("app.brenlo",)))[0]
    s.app = Launched(pid)
    # Up and ready: its tray item is back.
    eventually(lambda: tray_menu_entries(s), 30, "the background Brenlo's tray item")
    time.sleep(1)  # a window shown late would show by now
    shown = [w.get("title") for w in s.desktop.windows().values() if not w.get("is-hidden")]
    check(MAIN not in shown and CAPTURE not in shown, f"a window is shown after a start at login: {shown}")
    eventually(lambda: autostart_mark(s) == 1, 10, "the mark to show the entry")

    # The person's keys reach it: the capture panel opens, the thought lands,
    # the keyboard goes back.
    s.stash_over_recorder("started at login")
    check(s.window(MAIN) is None, "the main window showed with the capture panel")


# --- GNOME as it ships: no tray host, no shortcut until Brenlo sets it ---

def brenlo_shortcuts(s):
    return [entry for entry in s.desktop.custom_shortcuts() if shlex.split(entry[2])[-2:] == [s.binary, "capture"]]


def log_text(s):
    with open(s.log_path, errors="replace") as f:
        return f.read()


@case
def as_shipped_a_first_start_says_no_shortcut_is_set(s):
    check(not s.desktop.name_has_owner("org.kde.StatusNotifierWatcher"), "a tray host runs")
    eventually(lambda: s.focused() == MAIN, 10, "the main window focused at first start")
    check(brenlo_shortcuts(s) == [], f"a shortcut is set before the person asked: {s.desktop.custom_shortcuts()}")
    time.sleep(2)  # the first page drawn, on a busy machine
    s.desktop.screenshot(os.path.join(s.out, "gnome-cue-light.png"))
    # The desktop's dark style, which "Match System" follows.
    s.desktop.gsettings_set("org.gnome.desktop.interface", "gtk-theme", "'Adwaita-dark'")
    time.sleep(1.5)
    s.desktop.screenshot(os.path.join(s.out, "gnome-cue-dark.png"))
    s.desktop.gsettings_set("org.gnome.desktop.interface", "gtk-theme", "'Adwaita'")
    time.sleep(0.5)


@case
def as_shipped_the_button_sets_the_shortcut_once(s):
    # From the keyboard, as a person without a mouse: back from the end of the
    # page, past "Send feedback", to the cue's button.
    s.desktop.chord("Shift_L", "Tab")
    s.desktop.chord("Shift_L", "Tab")
    s.desktop.chord("Return")
    eventually(lambda: len(brenlo_shortcuts(s)) == 1, 10, "one custom shortcut running brenlo capture")
    path, name, command, binding = brenlo_shortcuts(s)[0]
    check(binding == "<Control><Shift>space", f"the shortcut is bound to {binding!r}")
    check(path.startswith("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"), path)
    time.sleep(0.5)
    s.desktop.screenshot(os.path.join(s.out, "gnome-cue-set.png"))
    # The same keys again land where the button was: it is gone, and nothing
    # is added.
    s.desktop.chord("Shift_L", "Tab")
    s.desktop.chord("Shift_L", "Tab")
    s.desktop.chord("Return")
    time.sleep(1)
    check(len(brenlo_shortcuts(s)) == 1, f"GNOME's settings hold {s.desktop.custom_shortcuts()}")


@case
def as_shipped_a_closed_window_comes_back_when_brenlo_is_started_again(s):
    # Still focused from the button: the person closes it from the keyboard.
    check(s.focused() == MAIN, f"the main window lost the focus: {s.focused()!r}")
    s.desktop.chord("Alt_L", "F4")
    eventually(lambda: s.window(MAIN) is None, 10, "the main window closed")
    check(s.app.poll() is None, "Brenlo ended when its window closed")
    s.brenlo()
    eventually(lambda: s.window(MAIN) is not None, 10, "the main window shown again")


@case
def as_shipped_start_at_login_from_the_title_bar_menu(s):
    entry = autostart_entry(s)
    eventually(lambda: s.focused() == MAIN, 10, "the main window focused")
    # F10 opens the title bar's menu on its first item, Open Brenlo; Start
    # at Login is five down. The second opening shows the mark (on the
    # screenshot).
    for written in (True, False):
        s.desktop.chord("F10")
        time.sleep(0.5)
        for _ in range(5):
            s.desktop.chord("Down")
            time.sleep(0.1)
        if not written:
            s.desktop.screenshot(os.path.join(s.out, "gnome-title-bar-menu.png"))
        s.desktop.chord("Return")
        eventually(lambda written=written: os.path.isfile(entry) == written, 10,
                   "the autostart entry " + ("written" if written else "removed"))
    check(s.app.poll() is None, "Brenlo quit")


@case
def as_shipped_the_keys_open_capture_and_give_the_focus_back(s):
    check(s.desktop.name_has_owner("org.gnome.SettingsDaemon.MediaKeys"), "gsd-media-keys does not run")
    s.start_recorder()
    s.stash_over_recorder("water the plants")


@case
def as_shipped_no_gtk_critical_in_the_log(s):
    text = log_text(s)
    check("Gtk-CRITICAL" not in text, f"the log holds a Gtk-CRITICAL: {text[-600:]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("names", nargs="*")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    os.makedirs(options.out, exist_ok=True)
    # Whatever hangs, the run ends and tears everything down.
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("the GNOME suite ran too long")))
    signal.alarm(int(os.environ.get("BRENLO_GNOME_TIMEOUT", "600")))
    started = time.monotonic()
    suite = Suite(options.names, passed_mark="PASS", failed_mark="FAIL")
    # The cases as GNOME ships come last, named for it.
    cases = cases_in(sys.modules[__name__])
    as_shipped = [test for test in cases if test.__name__.startswith("as_shipped_")]
    with GnomeDesktop(log_dir=options.out) as desktop:
        print(f"GNOME Shell ready in {desktop.shell_start_seconds:.1f} s", flush=True)

        def on_failure(test, error):
            try:
                desktop.screenshot(os.path.join(options.out, f"fail-{test.__name__}.png"))
                desktop.chord("Escape")
            except Exception:  # noqa: BLE001
                pass
            return ""
        # With the tray host and a shortcut made by hand; then, in the same
        # shell, GNOME as it ships: the extension off, no shortcut, a fresh
        # Brenlo with a data folder of its own.
        parts = [([test for test in cases if test not in as_shipped], dict(bind_by_hand=True)),
                 (as_shipped, dict(bind_by_hand=False, log_name="brenlo-as-shipped.log"))]
        for tests, start in parts:
            if not suite.chosen(tests):
                continue
            if tests is as_shipped:
                t0 = time.monotonic()
                desktop.disable_tray_host()
                desktop.clear_custom_shortcuts()
                # Nor does it start Brenlo at login yet.
                shutil.rmtree(os.path.join(desktop.env["XDG_CONFIG_HOME"], "autostart"), ignore_errors=True)
                print(f"GNOME as shipped: tray host off in {time.monotonic() - t0:.1f} s", flush=True)
            session = Session(desktop, binary, options.out)
            try:
                session.start(**start)
                suite.run(tests, session, on_failure)
            except Exception as error:  # noqa: BLE001
                suite.failed += 1
                print(f"FAIL start: {error}", flush=True)
                traceback.print_exc()
            finally:
                session.stop()
    print(f"{suite.summary()} in {time.monotonic() - started:.0f} s")
    return 1 if suite.failed else 0


if __name__ == "__main__":
    sys.exit(main())
