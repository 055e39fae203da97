"""End-to-end tests of the real program: it runs on a private X desktop and is
driven through WebKitWebDriver, xdotool and its own command line.

    dbus-run-session -- python3 tests/e2e/run_e2e.py --binary build/test/brenlo
"""
import argparse
import importlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop  # noqa: E402
from harness import App, Context, Suite, case, cases_in, check, eventually, poll, timestamp  # noqa: E402
from webdriver import KEY_CONTROL, KEY_ENTER, KEY_RELEASE_ALL  # noqa: E402


@case
def starts_with_the_state_of_a_prepared_store(context):
    store = {"state": {
        "currentTask": None,
        "laterItems": [{"id": "6f1c1b3e-5b1a-4c44-9a39-1f0d1e6f0a01", "text": "Water the ferns",
                        "status": "pending", "createdAt": timestamp(-600)}],
        "doneTasks": [{"id": "6f1c1b3e-5b1a-4c44-9a39-1f0d1e6f0a02", "title": "Wrote the intro",
                       "status": "done", "createdAt": timestamp(-900), "completedAt": timestamp(-300),
                       "fromLater": False}],
    }}
    with App(context, store) as app:
        driver = app.main_page("Water the ferns")
        driver.click(driver.find_by_text("button.tab", "Done"))
        driver.wait_text("Wrote the intro")
        context.desktop.screenshot(os.path.join(context.out_dir, "prepared-store.png"))


@case
def a_task_is_named_timed_and_done_through_the_page(context):
    with App(context) as app:
        driver = app.driver
        driver.switch_to_label("main")
        driver.click(driver.find_by_text("button.tab", "Now"))
        driver.type(driver.wait_find("input.field"), "Write the headings")
        driver.click(driver.find_by_text("button.pill", "Start this"))
        driver.click(driver.wait_find(".chip:not(.chip--none)"))
        driver.wait_find(".ring")
        context.desktop.screenshot(os.path.join(context.out_dir, "focus-timer.png"))
        running = app.store()["state"]["currentTask"]
        check(running["title"] == "Write the headings" and running.get("timerMinutes", 0) > 0,
              f"the store holds the timed task: {running}")
        driver.click(driver.find_by_text("button.pill", "Mark done"))
        state = eventually(lambda: (lambda s: s if s["doneTasks"] else None)(app.store()["state"]),
                           what="the done task in the store")
        check(state["currentTask"] is None, f"no current task after done: {state['currentTask']}")
        done = state["doneTasks"][0]
        check(done["title"] == "Write the headings" and done["status"] == "done" and "completedAt" in done,
              f"the done task: {done}")


@case
def closing_the_main_window_hides_it_and_a_second_launch_shows_it(context):
    desktop = context.desktop
    with App(context) as app:
        driver = app.driver
        driver.switch_to_label("main")
        driver.click(driver.find_by_text("button.tab", "Now"))
        driver.type(driver.wait_find("input.field"), "half-typed")
        window = app.main_window()
        desktop.run("xdotool", "windowactivate", "--sync", str(window))
        desktop.run("xdotool", "key", "--clearmodifiers", "alt+F4")  # openbox's Close
        eventually(lambda: desktop.map_state(window) == "IsUnMapped", what="the main window to hide")
        check(len(context.app_pids()) == 1, "the program keeps running")
        second = app.run()
        check(second.returncode == 0, f"a second launch exits 0, not {second.returncode}: {second.stderr!r}")
        eventually(lambda: desktop.map_state(window) == "IsViewable", what="the main window to show again")
        eventually(lambda: desktop.active_window() == window, what="the main window to take the focus")
        check(len(context.app_pids()) == 1, "the second launch did not stay")
        value = driver.execute("return document.querySelector('input.field').value")
        check(value == "half-typed", f"the page kept its state, the field holds {value!r}")


@case
def a_command_line_call_reaches_the_running_app(context):
    with App(context) as app:
        driver = app.main_page()
        result = app.run("call", "add_later_item", '{"text":"Call the plumber"}')
        check(result.returncode == 0, f"the call succeeds: {result.returncode} {result.stderr!r}")
        answer = json.loads(result.stdout)
        check([i["text"] for i in answer["laterItems"]] == ["Call the plumber"], f"its answer: {answer}")
        driver.wait_text("Call the plumber")
        check(app.store()["state"]["laterItems"][0]["text"] == "Call the plumber", "the store holds it")
        bad = app.run("call", "start_task_timer", '{"minutes":"30"}')
        check(bad.returncode == 1 and b"minutes" in bad.stderr, f"argument errors reach the caller: {bad}")
        # The app writes the answer to the caller's output itself: a reader
        # that stops after a byte of a long answer costs the app nothing.
        for n in range(12):
            app.run("call", "add_later_item", json.dumps({"text": f"{n} " + "long thought " * 700}))
        running = context.app_pids()
        cut = subprocess.run(f"{context.binary} call get_state | head -c 1", shell=True, env=app.env,
                             capture_output=True, timeout=30)
        check(cut.stdout == b"{" and b"could not be written" in cut.stderr, f"a reader gone: {cut}")
        again = app.run("call", "get_state")
        check(again.returncode == 0 and len(json.loads(again.stdout)["laterItems"]) == 13
              and context.app_pids() == running, f"the app answers on: {again.returncode} {again.stderr!r}")


@case
def a_thought_is_stashed_from_the_capture_window_and_the_focus_returns(context):
    desktop = context.desktop
    other = None
    bare = os.path.join(os.path.dirname(context.binary), "bench_bare_webview")
    with App(context) as app:
        driver = app.main_page()
        if os.path.exists(bare):
            other = subprocess.Popen([bare], env=app.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            other_window = None
            if other:
                other_window = eventually(lambda: next(iter(desktop.run(
                    "xdotool", "search", "--onlyvisible", "--pid", str(other.pid)).stdout.split()), None),
                    what="the other application's window")
                desktop.run("xdotool", "windowactivate", "--sync", other_window.decode())
            check(app.run("capture").returncode == 0, "brenlo capture reaches the running app")
            capture = eventually(lambda: next(iter(desktop.windows_named("capture")), None),
                                 what="the capture window")
            eventually(lambda: desktop.active_window() == capture, what="the capture window to take the focus")
            geometry = desktop.run("xdotool", "getwindowgeometry", str(capture)).stdout.decode()
            check("Position: 320,128" in geometry and "Geometry: 640x110" in geometry,
                  f"placed at the top centre: {geometry}")
            desktop.screenshot(os.path.join(context.out_dir, "capture.png"))
            driver.switch_to_label("capture")
            field = driver.wait_find("input.capture__input")
            driver.type(field, "Buy stamps")
            driver.type(field, KEY_CONTROL + KEY_ENTER + KEY_RELEASE_ALL)
            eventually(lambda: desktop.map_state(capture) == "IsUnMapped", what="the capture window to close")
            if other_window:
                eventually(lambda: desktop.active_window() == int(other_window),
                           what="the focus to return to the other application")
            driver.switch_to_label("main")
            driver.wait_text("Buy stamps")
        finally:
            if other:
                other.terminate()
                other.wait(timeout=5)


@case
def the_page_reaches_only_what_it_is_granted(context):
    with App(context) as app:
        driver = app.main_page()
        window = app.main_window()
        for refused in ["shell:window.hide", "shell:window.close", "shell:store.get",
                        "shell:notification.send", "shell:shortcut.register", "shell:window.set_size"]:
            answer = app.call_page(refused)
            check(answer[0] == "err", f"{refused} is refused: {answer}")
        check(context.desktop.map_state(window) == "IsViewable", "nothing refused took effect")
        answer = app.call_page("shell:app.info")
        check(answer == ["ok", {"name": "Brenlo", "version": "0.1.0", "identifier": "app.brenlo"}],
              f"app.info: {answer}")
        answer = app.call_page("get_theme")
        check(answer[0] == "ok" and answer[1] in ("system", "light", "dark"), f"get_theme: {answer}")
        answer = app.call_page("GET_STATE")
        check(answer[0] == "err", f"names are exact: {answer}")

        statuses = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "Promise.all(['/index.html', '/nope.js', '/%2e%2e/etc/passwd'].map(p => fetch(p).then("
            "r => [r.status, r.headers.get('content-type')])))"
            ".then(done, e => done(String(e)));")
        check(statuses[0][0] == 200 and (statuses[0][1] or "").startswith("text/html"), f"index.html: {statuses}")
        check(statuses[1][0] == 404 and statuses[2][0] == 404, f"unknown paths are 404: {statuses}")

        check(driver.execute("return window.open('https://example.org/') === null"), "no new windows")
        driver.execute("location.href = 'https://example.org/'")
        time.sleep(0.5)
        check(driver.execute("return location.href") == "brenlo://localhost/index.html",
              "navigation away is refused")


@case
def ctrl_q_quits_with_status_zero(context):
    desktop = context.desktop
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(desktop.env, XDG_DATA_HOME=data_home)
    process = subprocess.Popen([context.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = eventually(lambda: next(iter(desktop.windows_named("Brenlo")), None), what="the main window")
        desktop.run("xdotool", "windowactivate", "--sync", str(window))

        # The page takes the keyboard once it has loaded, which on a busy
        # machine is later than the window: a press before then goes nowhere.
        def quits_on_ctrl_q():
            desktop.run("xdotool", "key", "--clearmodifiers", "ctrl+q")
            return poll(lambda: process.poll() is not None, timeout=1)
        eventually(quits_on_ctrl_q, timeout=20, step=0, what="Brenlo to quit on Ctrl+Q")
        status = process.wait(timeout=10)
        check(status == 0, f"exit status {status}")
    finally:
        if process.poll() is None:
            process.kill()
        shutil.rmtree(data_home, ignore_errors=True)
        context.wait_until_gone()


@case
def the_command_line_works_without_a_display_or_a_running_app(context):
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_DATA_HOME"] = data_home
    try:
        run = lambda *args: subprocess.run([context.binary, *args], env=env, capture_output=True, timeout=30)
        added = run("call", "add_later_item", '{"text":"offline"}')
        check(added.returncode == 0, f"call without the app: {added.returncode} {added.stderr!r}")
        state = run("call", "get_state")
        check(json.loads(state.stdout)["laterItems"][0]["text"] == "offline", f"get_state: {state.stdout!r}")
        unknown = run("call", "no_such_command")
        check(unknown.returncode == 2, f"unknown command exits 2, not {unknown.returncode}")
        helped = run("--help")
        check(helped.returncode == 0 and b"brenlo call" in helped.stdout, f"--help: {helped}")
    finally:
        shutil.rmtree(data_home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", default=tempfile.gettempdir(), help="where screenshots go")
    parser.add_argument("--compositor", action="store_true", help="run xcompmgr too")
    parser.add_argument("only", nargs="*", help="names of tests to run")
    options = parser.parse_args()
    binary = os.path.realpath(options.binary)
    os.makedirs(options.out, exist_ok=True)

    # This file's cases, then those kept in files of their own beside it.
    here = os.path.dirname(os.path.abspath(__file__))
    modules = [sys.modules[__name__]] + [importlib.import_module(name[:-3]) for name in sorted(os.listdir(here))
                                         if name.endswith("_e2e.py") and name != "run_e2e.py"]
    suite = Suite(options.only)
    with Desktop(compositor=options.compositor) as desktop:
        context = Context(binary, desktop, options.out)

        def on_failure(test, error):
            shot = os.path.join(options.out, f"failed-{test.__name__}.png")
            desktop.screenshot(shot)
            context.wait_until_gone()
            return f" (screen: {shot})"
        suite.run([test for module in modules for test in cases_in(module)], context, on_failure)
    print(suite.summary())
    return 1 if suite.failed or not suite.passed else 0


if __name__ == "__main__":
    sys.exit(main())
