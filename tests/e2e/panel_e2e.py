"""End-to-end tests of the capture panel as a window: what the window
manager's close does to it, and how it is painted with and without a
compositor, looked at on screenshots.

run_e2e.py runs them with the other end-to-end tests.
"""
import os
import re
import time

import capture_e2e as capture_tests
from harness import App, case, check, eventually, poll

LIGHT_SURFACE = (0xFF, 0xFD, 0xF8)
DARK_SURFACE = (0x20, 0x24, 0x2A)


def window_box(desktop, window):
    """(x, y, width, height) of a window on the screen."""
    out = desktop.run("xdotool", "getwindowgeometry", str(window)).stdout.decode()
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", out).groups())
    width, height = map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups())
    return x, y, width, height


def near(pixel, colour, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def open_over_xterm(context, app, xterm):
    desktop = context.desktop
    xterm.focus()
    check(app.run("capture").returncode == 0, "brenlo capture reaches the running app")
    capture = capture_tests.capture_window(desktop)
    eventually(lambda: desktop.active_window() == capture, what="the capture window to take the focus")
    return capture


@case
def the_window_managers_close_on_the_capture_panel_acts_as_escape(context):
    desktop = context.desktop
    with App(context) as app:
        xterm = capture_tests.Xterm(desktop, app.data_home)
        try:
            app.main_page()
            xterm.focus()
            desktop.run("xdotool", "key", "ctrl+shift+space", "type", "half a thought")
            capture = capture_tests.capture_window(desktop)
            eventually(lambda: desktop.active_window() == capture, what="the capture window to take the focus")
            app.driver.switch_to_label("capture")
            eventually(lambda: app.driver.execute("return document.querySelector('.capture__input').value")
                       == "half a thought", what="the typed text in the field")
            desktop.run("xdotool", "key", "--clearmodifiers", "alt+F4")  # openbox's Close
            eventually(lambda: desktop.map_state(capture) == "IsUnMapped", what="the capture window to hide")
            eventually(xterm.has_focus, what="the focus to return to xterm")
            check(desktop.windows_named("capture", visible_only=False) == [capture],
                  "the same capture window lives on, hidden")
            time.sleep(0.3)
            check(app.later_texts() == [], f"nothing stashed: {app.later_texts()}")
            # The shortcut opens it again, empty, and it works as before.
            desktop.run("xdotool", "key", "ctrl+shift+space")
            eventually(lambda: desktop.active_window() == capture, what="the capture window to open again")
            eventually(lambda: app.driver.execute("return document.querySelector('.capture__input').value") == "",
                       what="the dropped text gone from the field")
            desktop.run("xdotool", "key", "Escape")
            eventually(xterm.has_focus, what="the focus back in xterm")
            capture_tests.stash_from_xterm(context, app, xterm, "Feed the cat",
                             lambda: desktop.run("xdotool", "key", "ctrl+shift+space", "type", "Feed the cat"))
            check(app.later_texts() == ["Feed the cat"], f"the store: {app.later_texts()}")
            check(xterm.text() == "", f"nothing typed reached xterm: {xterm.text()!r}")
        finally:
            xterm.close()


@case
def without_a_compositor_the_capture_panel_fills_its_window_in_the_theme(context):
    desktop = context.desktop
    desktop.stop_compositor()
    try:
        for theme, surface in (("light", LIGHT_SURFACE), ("dark", DARK_SURFACE)):
            with App(context, {"theme": theme}) as app:
                xterm = capture_tests.Xterm(desktop, app.data_home)
                try:
                    app.main_page()
                    app.driver.switch_to_label("capture")
                    eventually(lambda: app.driver.execute(
                        "const r = document.documentElement.dataset;"
                        "return r.surface === 'opaque' && r.theme === arguments[0];", theme),
                        what=f"the capture page told to paint its whole window, {theme}")
                    for opening in range(2):
                        capture = open_over_xterm(context, app, xterm)
                        x, y, width, height = window_box(desktop, capture)
                        # At once, then after the entry animation: no frame of
                        # another colour, no black, not even at the start.
                        for moment in ("at-once", "settled"):
                            if moment == "settled":
                                app.driver.settled()
                            shot = os.path.join(context.out_dir, f"capture-no-compositor-{theme}-{moment}.png")
                            desktop.screenshot(shot)
                            pixel = desktop.pixels(shot)
                            # Corners, the band below the field and hint, the right end.
                            # The card's edge moves a few pixels while it enters.
                            points = [(x + 8, y + 8), (x + width - 9, y + 8), (x + 8, y + height - 9),
                                      (x + width - 9, y + height - 9), (x + width // 2, y + height - 9),
                                      (x + width - 9, y + height // 2)]
                            wrong = [(p, pixel(*p)) for p in points if not near(pixel(*p), surface)]
                            check(not wrong, f"{theme}, opening {opening + 1}, {moment}: pixels not "
                                             f"{surface}: {wrong} (see {shot})")
                        desktop.run("xdotool", "key", "Escape")
                        eventually(xterm.has_focus, what="the focus back in xterm")
                finally:
                    xterm.close()
    finally:
        desktop.start_compositor()


@case
def with_a_compositor_the_capture_panel_is_a_card_with_its_shadow_on_what_lies_behind(context):
    desktop = context.desktop
    with App(context, {"theme": "dark"}) as app:
        xterm = capture_tests.Xterm(desktop, app.data_home)
        try:
            # xterm's white behind the whole screen shows what is see-through.
            desktop.run("xdotool", "windowmove", "--sync", str(xterm.window), "0", "0")
            desktop.run("xdotool", "windowsize", "--sync", str(xterm.window), str(desktop.width), str(desktop.height))
            app.main_page()
            capture = open_over_xterm(context, app, xterm)
            app.driver.switch_to_label("capture")
            check(app.driver.execute("return document.documentElement.dataset.surface") is None,
                  "the page keeps its window see-through")
            # Measured once its entry has played: while it plays the card is moved and scaled.
            app.driver.settled()
            card = app.driver.execute("const r = document.querySelector('.capture').getBoundingClientRect();"
                                      "return [r.left, r.top, r.width, r.height].map(Math.round);")
            shot = os.path.join(context.out_dir, "capture-compositor-dark.png")
            x, y, width, height = window_box(desktop, capture)
            left, top, card_width, card_height = card
            seen = {}

            # What the person sees once the panel has entered and the
            # compositor shows it: the dark card, nothing of the window's own
            # edge but the white behind it, and the card's shadow fading out
            # below it.
            def looks_right():
                desktop.screenshot(shot)
                pixel = desktop.pixels(shot)
                seen["inside"] = pixel(x + left + card_width - 10, y + top + card_height // 2)
                seen["edge"] = [(p, pixel(*p)) for p in ((x, y), (x + width // 2, y), (x, y + height // 2),
                                                          (x + width - 1, y + height // 2),
                                                          (x + width // 2, y + height - 1),
                                                          (x + width - 1, y + height - 1))]
                seen["below"] = pixel(x + width // 2, y + top + card_height + 2)
                seen["faded"] = pixel(x + width // 2, y + top + card_height + 20)
                return (near(seen["inside"], DARK_SURFACE) and all(min(rgb) >= 245 for _, rgb in seen["edge"])
                        and max(seen["below"]) < 200 and min(seen["faded"]) >= 235)

            if not poll(looks_right, 5, step=0.2):
                check(False, f"the dark card {seen['inside']}, the white behind at the window's edge "
                             f"{seen['edge']}, the card's shadow just below it {seen['below']}, fading out by "
                             f"{seen['faded']} (see {shot})")
            desktop.run("xdotool", "key", "Escape")
            eventually(xterm.has_focus, what="the focus back in xterm")
        finally:
            xterm.close()
