"""End-to-end: Brenlo where no tray host runs at start, a tray host that comes
later, and Start at Login, its entry written and removed from the tray menu
and Brenlo started in the background from that entry's own Exec line.

run_e2e.py runs them with the other end-to-end tests.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

from harness import SYSTEM_PYTHON, TrayHost, case, check, eventually
from later_e2e import NotificationDesktop

NO_TRAY_LINE = "[brenlo] This desktop shows no tray icons; Brenlo's menu is in its window's title bar instead."


class Run:
    """One Brenlo process with its own data and config folders, its standard
    error kept in a file."""

    def __init__(self, context):
        self.context = context
        self.home = tempfile.mkdtemp(prefix="brenlo-e2e-")
        self.env = dict(context.desktop.env, XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        self.entry = os.path.join(self.home, "config", "autostart", "app.brenlo.desktop")
        self.stderr_file = os.path.join(self.home, "stderr")
        self.process = None

    def start(self, *args):
        with open(self.stderr_file, "w") as err:
            self.process = subprocess.Popen([self.context.binary, *args], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=err)

    def stderr(self):
        with open(self.stderr_file, errors="replace") as f:
            return f.read()

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
        self.context.wait_until_gone()
        shutil.rmtree(self.home, ignore_errors=True)


def labels(layout):
    return [child["label"] if child["type"] != "separator" else "---" for child in layout["children"]]


def autostart_mark(tray):
    return tray.entries()["Start at Login"]["toggle-state"]


@case
def without_a_tray_host_brenlo_starts_quietly_and_shows_its_icon_once_one_comes(context):
    desktop = context.desktop
    run = Run(context)
    tray = None
    try:
        with NotificationDesktop(desktop, run.home) as notifications:
            run.start()
            window = eventually(lambda: next(iter(desktop.windows_named("Brenlo")), None), what="the main window")
            eventually(lambda: NO_TRAY_LINE in run.stderr(), what="the line saying no tray host runs")
            # GTK's complaint came a moment after start; the page has loaded by now.
            time.sleep(1.5)
            desktop.screenshot(os.path.join(context.out_dir, "no-tray-main-window.png"))

            # Closed the first time: Brenlo says it keeps running, once.
            for _ in range(2):
                desktop.run("xdotool", "windowactivate", "--sync", str(window))
                desktop.run("xdotool", "key", "alt+F4")
                eventually(lambda: desktop.map_state(window) == "IsUnMapped", what="the window to hide")
                eventually(lambda: notifications.calls(), what="a notification")
                subprocess.run([context.binary], env=run.env, capture_output=True, timeout=30)
                eventually(lambda: desktop.map_state(window) == "IsViewable", what="a new start to show it")
            time.sleep(0.5)  # a second notice, were there one, would be posted by now
            shown = [(summary, body) for app, summary, body in notifications.shown() if app == "Brenlo"]
            check(shown == [("Brenlo keeps running",
                             "Ctrl+Shift+Space stashes a thought from anywhere. Open Brenlo again to see your Box.")],
                  f"said once: {shown}")
            with open(os.path.join(run.env["XDG_DATA_HOME"], "app.brenlo", "tuvio.json")) as f:
                check(json.load(f).get("toldKeepsRunning") is True, "the store keeps that it was said")

        tray = TrayHost(run.env)  # an extension switched on while Brenlo runs
        check(tray.ask("wait")["path"], "the item registered with the tray host that came later")
        menu = labels(tray.ask("layout"))
        check(menu[-3:] == ["---", "Start at Login", "Quit"], f"the menu: {menu}")
        desktop.run("xdotool", "windowunmap", "--sync", str(window))
        tray.click("Open Brenlo")
        eventually(lambda: desktop.map_state(window) == "IsViewable", what="Open Brenlo to show the window")
        tray.click("Quit")
        check(run.process.wait(timeout=10) == 0, "quits with status 0")

        said = run.stderr()
        check("CRITICAL" not in said, f"no complaint from GTK: {said!r}")
        check([line for line in said.splitlines() if "[brenlo]" in line] == [NO_TRAY_LINE],
              f"one line, once: {said!r}")
    finally:
        if tray:
            tray.close()
        run.close()


@case
def start_at_login_writes_its_entry_and_the_entry_starts_brenlo_in_the_background(context):
    desktop = context.desktop
    run = Run(context)
    tray = TrayHost(run.env)
    try:
        run.start()
        check(tray.ask("wait")["path"], "the item registered")
        check(autostart_mark(tray) == 0, "unchecked while there is no entry")
        tray.click("Start at Login")
        eventually(lambda: os.path.isfile(run.entry), what="the autostart entry")
        with open(run.entry) as f:
            entry = f.read()
        check(f'Exec="{context.binary}" --background\n' in entry, f"the entry starts this program: {entry!r}")
        eventually(lambda: autostart_mark(tray) == 1, what="the mark to follow")
        tray.click("Start at Login")
        eventually(lambda: not os.path.exists(run.entry), what="the entry to be removed")
        eventually(lambda: autostart_mark(tray) == 0, what="the mark to follow")

        # Written by something else (the desktop's own settings): the mark follows.
        os.makedirs(os.path.dirname(run.entry), exist_ok=True)
        with open(run.entry, "w") as f:
            f.write(entry)
        eventually(lambda: autostart_mark(tray) == 1, timeout=15, what="the mark to follow an outside change")
        tray.click("Quit")
        check(run.process.wait(timeout=10) == 0, "quits with status 0")
        context.wait_until_gone()

        # Logging in: a launcher runs the entry's own Exec line.
        launch = subprocess.run(
            [SYSTEM_PYTHON, "-c", "import sys; from gi.repository import Gio; "
             "sys.exit(0 if Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch([], None) else 1)", run.entry],
            env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        check(launch.returncode == 0, "the launcher ran the entry")
        eventually(lambda: len(context.app_pids()) == 1, what="Brenlo started from the entry")

        def stash_shortcut_opens_capture():
            desktop.run("xdotool", "key", "ctrl+shift+space")
            time.sleep(0.3)
            return desktop.windows_named("capture")
        eventually(stash_shortcut_opens_capture, timeout=20, what="the shortcut to open the capture panel")
        check(desktop.windows_named("Brenlo") == [], "no main window shown")
        desktop.run("xdotool", "key", "Escape")
        eventually(lambda: not desktop.windows_named("capture"), what="the capture panel to close")

        # Started again at login while it runs: still nothing shows.
        again = subprocess.run([context.binary, "--background"], env=run.env, capture_output=True, timeout=30)
        check(again.returncode == 0, f"the second start ends well: {again.stderr!r}")
        time.sleep(0.5)
        check(desktop.windows_named("Brenlo") == [], "still no main window")
        # Opening Brenlo (the application grid) still shows it.
        subprocess.run([context.binary], env=run.env, capture_output=True, timeout=30)
        eventually(lambda: desktop.windows_named("Brenlo"), what="the main window on a plain start")
        # The stand-in still lists the first run's item; the new one comes after it.
        eventually(lambda: "Id" in tray.ask("item"), what="the background Brenlo's item")
        tray.click("Quit")
        eventually(lambda: not context.app_pids(), what="the background Brenlo to quit")
    finally:
        tray.close()
        run.close()
