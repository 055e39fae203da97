"""End-to-end tests of stashing a thought from another application: the global
shortcut, the focus hand-off to and from xterm, `brenlo capture`, and the tray
menu read and clicked through a stand-in tray on the test's session bus.

run_e2e.py runs them with the other end-to-end tests.
"""
import ctypes
import os
import shutil
import subprocess
import tempfile
import time

from harness import App, TrayHost, case, check, eventually


class Xterm:
    """An xterm that writes every byte it receives to a file, so keys that reach
    it instead of the capture field are seen."""

    def __init__(self, desktop, folder):
        self.desktop = desktop
        self.received = os.path.join(folder, "xterm-received")
        open(self.received, "w").close()
        self.process = subprocess.Popen(
            ["xterm", "-e", "sh", "-c", f"stty raw -echo; exec cat > {self.received}"],
            env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = int(eventually(
            lambda: desktop.run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)).stdout.split(),
            what="xterm's window")[-1])

    def focus(self):
        self.desktop.run("xdotool", "windowactivate", "--sync", str(self.window))
        eventually(lambda: self.desktop.active_window() == self.window, what="xterm to have the focus")

    def has_focus(self):
        return self.desktop.active_window() == self.window

    def text(self):
        with open(self.received, errors="replace") as f:
            return f.read()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=5)


def capture_window(desktop):
    return eventually(lambda: next(iter(desktop.windows_named("capture")), None), what="the capture window")


def later_texts(driver):
    return driver.execute("return [...document.querySelectorAll('.later__list .itemcard__text')]"
                          ".map(e => e.textContent.trim())")


def stored(app, key):
    try:
        return app.store().get(key)
    except (OSError, ValueError):
        return None


def stash_from_xterm(context, app, xterm, thought, open_capture):
    """Opens the capture window over a focused xterm, types at once, stashes."""
    desktop = context.desktop
    xterm.focus()
    open_capture()
    try:
        capture = capture_window(desktop)
        eventually(lambda: desktop.map_state(capture) == "IsViewable", what="the capture window to show")
        desktop.run("xdotool", "key", "ctrl+Return")
        eventually(lambda: desktop.map_state(capture) == "IsUnMapped", what="the capture window to close")
        eventually(xterm.has_focus, what="the focus to return to xterm")
        eventually(lambda: thought in app.later_texts(),
                   what=f"{thought!r} in the store (it holds {app.later_texts()})")
    except Exception:
        desktop.screenshot(os.path.join(context.out_dir, "failed-stash.png"))
        raise


@case
def the_shortcut_over_xterm_stashes_what_is_typed_at_once_and_hands_back(context):
    desktop = context.desktop
    with App(context) as app:
        xterm = Xterm(desktop, app.data_home)
        try:
            driver = app.main_page()
            stash_from_xterm(context, app, xterm, "Buy oat milk",
                             lambda: desktop.run("xdotool", "key", "ctrl+shift+space", "type", "Buy oat milk"))
            # Twice, so the second opening goes through a panel that was used before.
            stash_from_xterm(context, app, xterm, "Call the vet",
                             lambda: desktop.run("xdotool", "key", "ctrl+shift+space", "type", "Call the vet"))
            check(xterm.text() == "", f"nothing typed reached xterm: {xterm.text()!r}")
            check(app.later_texts() == ["Buy oat milk", "Call the vet"], f"the store: {app.later_texts()}")
            driver.switch_to_label("main")
            eventually(lambda: later_texts(driver)[:2] == ["Call the vet", "Buy oat milk"],
                       what="the newest thought at the top of the Box tab")
        finally:
            xterm.close()


@case
def escape_cancels_and_stashes_nothing(context):
    desktop = context.desktop
    with App(context) as app:
        xterm = Xterm(desktop, app.data_home)
        try:
            app.main_page()
            xterm.focus()
            desktop.run("xdotool", "key", "ctrl+shift+space", "type", "never mind")
            capture = capture_window(desktop)
            eventually(lambda: desktop.map_state(capture) == "IsViewable", what="the capture window to show")
            desktop.run("xdotool", "key", "Escape")
            eventually(lambda: desktop.map_state(capture) == "IsUnMapped", what="the capture window to close")
            eventually(xterm.has_focus, what="the focus to return to xterm")
            time.sleep(0.3)
            check(app.later_texts() == [], f"nothing stashed: {app.later_texts()}")
            check(xterm.text() == "", f"nothing typed reached xterm: {xterm.text()!r}")
            # The next opening starts empty.
            desktop.run("xdotool", "key", "ctrl+shift+space")
            eventually(lambda: desktop.map_state(capture) == "IsViewable", what="the capture window again")
            app.driver.switch_to_label("capture")
            eventually(lambda: app.driver.execute("return document.querySelector('.capture__input').value") == "",
                       what="an empty field")
        finally:
            xterm.close()


@case
def brenlo_capture_does_what_the_shortcut_does(context):
    desktop = context.desktop
    with App(context) as app:
        xterm = Xterm(desktop, app.data_home)
        try:
            app.main_page()

            def open_capture():
                check(app.run("capture").returncode == 0, "brenlo capture reaches the running app")
                capture = capture_window(desktop)
                eventually(lambda: desktop.active_window() == capture, what="the capture window to take the focus")
                # Without the shortcut's key grab nothing holds keys typed before
                # the page has taken in the opening, so wait for the fresh field.
                app.driver.switch_to_label("capture")
                eventually(lambda: app.driver.execute(
                    "const f = document.querySelector('.capture__input');"
                    "return f !== null && document.activeElement === f && f.value === '';"),
                    what="the emptied field to have the focus")
                desktop.run("xdotool", "type", "Renew the passport")
            stash_from_xterm(context, app, xterm, "Renew the passport", open_capture)
            check(xterm.text() == "", f"nothing typed reached xterm: {xterm.text()!r}")
        finally:
            xterm.close()


@case
def the_tray_menu_reviews_the_box_and_turns_both_windows_dark(context):
    desktop = context.desktop
    tray = TrayHost(desktop.env)
    try:
        with App(context) as app:
            driver = app.main_page()
            check(tray.ask("wait")["path"], "the program's item registered with the tray")
            item = tray.ask("item")
            check(item["Id"] == "tuvio-tray" and item["Title"] == "Brenlo", f"the item: {item}")
            check(os.path.isfile(item["IconName"]), f"the icon is a file the tray can read: {item['IconName']}")

            layout = tray.ask("layout")
            labels = [child["label"] if child["type"] != "separator" else "---" for child in layout["children"]]
            check(labels == ["Open Brenlo", "Review the Later box", "---", "Stash a thought (Ctrl+Shift+Space)",
                             "---", "Appearance", "---", "Send feedback\u2026", "---", "Start at Login", "Quit"],
                  f"the menu: {labels}")
            appearance = [(c["label"], c["toggle-type"], c["toggle-state"]) for c in layout["children"][5]["children"]]
            check(appearance == [("Light", "checkmark", 0), ("Dark", "checkmark", 0), ("Match System", "checkmark", 1)],
                  f"the Appearance submenu: {appearance}")

            # "Review the Later box" from another tab, with the window hidden.
            driver.click(driver.find_by_text("button.tab", "Now"))
            window = app.main_window()
            desktop.run("xdotool", "windowunmap", "--sync", str(window))
            tray.click("Review the Later box")
            eventually(lambda: desktop.map_state(window) == "IsViewable", what="the main window to show")
            eventually(lambda: driver.execute("return document.querySelector('.tab--active').textContent") == "Box",
                       what="the Box tab to be selected")

            tray.click("Dark")
            eventually(lambda: stored(app, "theme") == "dark", what='"dark" in the store')
            for label in ("main", "capture"):
                driver.switch_to_label(label)
                eventually(lambda: driver.execute("return document.documentElement.dataset.theme") == "dark",
                           what=f"the {label} window to turn dark")
            marks = [(e["label"], e["toggle-state"]) for e in tray.ask("layout")["children"][5]["children"]]
            check(marks == [("Light", 0), ("Dark", 1), ("Match System", 0)], f"only Dark is checked: {marks}")
            driver.switch_to_label("main")
            desktop.screenshot(os.path.join(context.out_dir, "tray-dark.png"))
    finally:
        tray.close()


@case
def quit_in_the_tray_menu_ends_with_status_zero(context):
    desktop = context.desktop
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(desktop.env, XDG_DATA_HOME=data_home)
    tray = TrayHost(env)
    process = subprocess.Popen([context.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        check(tray.ask("wait")["path"], "the program's item registered with the tray")
        tray.click("Quit")
        status = process.wait(timeout=10)
        check(status == 0, f"exit status {status}")
    finally:
        if process.poll() is None:
            process.kill()
        tray.close()
        shutil.rmtree(data_home, ignore_errors=True)
        context.wait_until_gone()


class KeyThief:
    """Another X client holding Ctrl+Shift+Space."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_int]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(b"space"))
        control_shift = 4 | 1
        self.x11.XGrabKey(self.display, code, control_shift, self.x11.XDefaultRootWindow(self.display), 0, 1, 1)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


@case
def a_taken_shortcut_is_reported_and_the_menu_still_captures(context):
    desktop = context.desktop
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(desktop.env, XDG_DATA_HOME=data_home)
    thief = KeyThief(env["DISPLAY"])
    tray = TrayHost(env)
    process = subprocess.Popen([context.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    try:
        check(tray.ask("wait")["path"], "the program started and its tray item registered")
        # Keys another program holds would do nothing: the item names none.
        tray.click("Stash a thought")
        capture = capture_window(desktop)
        eventually(lambda: desktop.active_window() == capture, what="the capture window to take the focus")
        tray.click("Quit")
        check(process.wait(timeout=10) == 0, "quits with status 0")
        lines = [line for line in process.stderr.read().splitlines()
                 if "[brenlo]" in line or "You can" in line or "Or bind" in line]
        check(lines == ["[brenlo] Couldn't register the global shortcut (Ctrl+Shift+Space): "
                        "another program has already taken it",
                        '        You can still use "Stash a thought" from the tray icon\'s menu.',
                        '        Or bind the command "brenlo capture" to keys in your desktop\'s keyboard settings.'],
              f"the message: {lines}")
    finally:
        if process.poll() is None:
            process.kill()
        tray.close()
        thief.close()
        shutil.rmtree(data_home, ignore_errors=True)
        context.wait_until_gone()


class PortalStandIn(TrayHost):
    """portal_standin.py: plays the desktop portal's GlobalShortcuts."""

    script, what = "portal_standin.py", "the stand-in portal"

    def __init__(self, env, silent=False):
        super().__init__(env, *(["--silent"] if silent else []))


def start_with_portal(context, env):
    process = subprocess.Popen([context.binary], env=dict(env, BRENLO_SHORTCUT_BACKEND="portal"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    started = time.monotonic()
    eventually(lambda: context.desktop.windows_named("Brenlo"), what="the main window")
    return process, time.monotonic() - started


def stop(process):
    process.terminate()
    try:
        return process.communicate(timeout=10)[1]
    except subprocess.TimeoutExpired:
        process.kill()
        return process.communicate()[1]


@case
def the_desktop_portal_binds_the_shortcut_and_its_press_opens_the_capture_window(context):
    desktop = context.desktop
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(desktop.env, XDG_DATA_HOME=data_home)
    portal = PortalStandIn(env)
    process = None
    try:
        process, _ = start_with_portal(context, env)
        calls = eventually(lambda: (lambda c: c if len(c) >= 3 else None)(portal.ask("calls")),
                           what="the shortcut bound through the portal")
        check([c["method"] for c in calls] == ["Register", "CreateSession", "BindShortcuts"], f"the calls: {calls}")
        check(calls[0]["app_id"] == "app.brenlo", f"the application id: {calls[0]}")
        asked = [["capture", {"description": "Stash a thought", "preferred_trigger": "CTRL+SHIFT+space"}]]
        check(calls[2]["shortcuts"] == asked, f"the shortcut asked for: {calls[2]['shortcuts']}")
        # KDE Plasma 5.27 binds only what the session is created with.
        check(calls[1]["options"].get("shortcuts") == asked, f"and given at the session's creation: {calls[1]}")
        time.sleep(0.3)
        check(portal.ask("release capture") == "ok", "released")
        time.sleep(0.5)
        check(not desktop.windows_named("capture"), "a release opens nothing")
        check(portal.ask("press capture") == "ok", "pressed")
        capture = capture_window(desktop)
        eventually(lambda: desktop.active_window() == capture, what="the capture window to take the focus")
    finally:
        errors = stop(process) if process else ""
        portal.close()
        shutil.rmtree(data_home, ignore_errors=True)
        context.wait_until_gone()
    # No tray host runs here, which is said in a line of its own.
    check("global shortcut" not in errors, f"no shortcut message: {errors!r}")


@case
def a_missing_or_silent_portal_does_not_hold_the_start(context):
    desktop = context.desktop
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(desktop.env, XDG_DATA_HOME=data_home)
    try:
        # No portal at all: the failure is reported, pointing to the menu in the
        # window, since no tray host runs here either.
        process, took = start_with_portal(context, env)
        time.sleep(1)
        errors = stop(process)
        context.wait_until_gone()
        check(took < 5, f"the main window came after {took:.1f} s")
        lines = [line for line in errors.splitlines()
                 if "global shortcut" in line or "You can" in line or "Or bind" in line]
        check(len(lines) == 3 and lines[0].startswith(
            "[brenlo] Couldn't register the global shortcut (Ctrl+Shift+Space): the desktop portal did not answer")
              and lines[1] == '        You can still use "Stash a thought" from the menu in Brenlo\'s window.'
              and lines[2] == '        Or bind the command "brenlo capture" to keys in your desktop\'s keyboard settings.',
              f"the message: {lines}")

        # A portal that takes the calls and never answers them.
        portal = PortalStandIn(env, silent=True)
        try:
            process, took = start_with_portal(context, env)
            check(took < 5, f"the main window came after {took:.1f} s")
            eventually(lambda: portal.ask("calls"), what="the program to ask the portal")
            stop(process)
        finally:
            portal.close()
    finally:
        shutil.rmtree(data_home, ignore_errors=True)
        context.wait_until_gone()
