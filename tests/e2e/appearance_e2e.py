"""End-to-end tests of the look the person chose over the whole window: the
title bar GTK draws and the page inside it, from the first frame on, looked
at on screenshots and on the window's own X properties.

run_e2e.py runs them with the other end-to-end tests.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time

from harness import App, TrayHost, case, check, eventually

DARK_CANVAS = (0x18, 0x1A, 0x19)


def theme_variant(desktop, window):
    """The GTK theme variant the window asks its frame in: "dark" or ""."""
    found = re.search(r'= "([^"]*)"', desktop.xprop("-id", str(window), "_GTK_THEME_VARIANT").decode())
    return found.group(1) if found else ""


def window_box(desktop, window):
    out = desktop.run("xdotool", "getwindowgeometry", str(window)).stdout.decode()
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", out).groups())
    width, height = map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups())
    return x, y, width, height


def brightness(rgb):
    return sum(rgb) / 3


def title_bar_and_page(desktop, window, shot):
    """A pixel of the title bar (left of its title) and one of the page's
    canvas (its left margin, half way down), on a new screenshot."""
    x, y, _, height = window_box(desktop, window)
    desktop.screenshot(shot)
    pixel = desktop.pixels(shot)
    return pixel(x + 24, y + 10), pixel(x + 6, y + height // 2)


@case
def the_chosen_look_reaches_the_title_bar_and_match_system_gives_the_desktops_back(context):
    desktop = context.desktop
    tray = TrayHost(desktop.env)
    try:
        with App(context) as app:
            driver = app.main_page()
            window = app.main_window()
            check(tray.ask("wait")["path"], "the program's item registered with the tray")
            check(theme_variant(desktop, window) == "", "a light desktop's window asks for no dark frame")
            check(not driver.execute("return document.querySelector('.app__drag')"),
                  "no drag strip under the title bar GTK draws")

            tray.click("Dark")
            eventually(lambda: theme_variant(desktop, window) == "dark", what="_GTK_THEME_VARIANT dark")
            eventually(lambda: driver.execute("return document.documentElement.dataset.theme") == "dark",
                       what="the page dark")
            shot = os.path.join(context.out_dir, "appearance-x11-dark.png")
            eventually(lambda: all(brightness(p) < 80 for p in title_bar_and_page(desktop, window, shot)),
                       what=f"a dark title bar over the dark page (see {shot})")

            tray.click("Match System")
            eventually(lambda: theme_variant(desktop, window) == "", what="the dark variant dropped")
            eventually(lambda: driver.execute("return document.documentElement.dataset.theme") == "light",
                       what="the page light again, as the desktop is")
            shot = os.path.join(context.out_dir, "appearance-x11-system-light.png")
            eventually(lambda: all(brightness(p) > 180 for p in title_bar_and_page(desktop, window, shot)),
                       what=f"a light title bar over the light page (see {shot})")
    finally:
        tray.close()


@case
def started_in_dark_no_frame_shows_light(context):
    """From the window's first mapping until its page shows: the page's area
    and the title bar are never light, not even for a frame."""
    desktop = context.desktop
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    os.makedirs(os.path.join(data_home, "app.brenlo"))
    with open(os.path.join(data_home, "app.brenlo", "tuvio.json"), "w") as f:
        f.write('{"theme": "dark"}')
    env = dict(desktop.env, XDG_DATA_HOME=data_home)
    process = subprocess.Popen([context.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = eventually(lambda: next(iter(desktop.windows_named("Brenlo")), None), timeout=20,
                            what="the main window mapped")
        # Every frame a screenshot catches until the page shows its canvas.
        seen = []
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            shot = os.path.join(context.out_dir, f"appearance-x11-start-dark-{len(seen)}.png")
            bar, page = title_bar_and_page(desktop, window, shot)
            seen.append((shot, bar, page))
            if all(abs(a - b) <= 6 for a, b in zip(page, DARK_CANVAS)):
                break
        light = [(shot, bar, page) for shot, bar, page in seen if brightness(bar) > 120 or brightness(page) > 120]
        check(not light, f"light frames at the start: {light}")
        check(theme_variant(desktop, window) == "dark", "the window asks for a dark frame")
        check(all(abs(a - b) <= 6 for a, b in zip(seen[-1][2], DARK_CANVAS)),
              f"the page's dark canvas at last: {seen[-1][2]} (see {seen[-1][0]})")
        print(f"figure: {len(seen)} screenshots from mapping to the page's canvas, none light", flush=True)
    finally:
        process.terminate()
        process.wait(timeout=10)
        shutil.rmtree(data_home, ignore_errors=True)
        context.wait_until_gone()
