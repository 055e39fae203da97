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
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop  # noqa: E402
from webdriver import KEY_CONTROL, KEY_ENTER, KEY_RELEASE_ALL, Driver, WebDriverError  # noqa: E402

TESTS = []


def e2e(function):
    TESTS.append(function)
    return function


class Check(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Check(message)


def eventually(probe, timeout=10, what="a condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Check(f"timed out waiting for {what}")
        time.sleep(0.1)


class App:
    """One run of the program with its own data folder, driven by WebDriver."""

    def __init__(self, context, store=None):
        self.context = context
        self.data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
        self.store_file = os.path.join(self.data_home, "app.brenlo", "tuvio.json")
        if store is not None:
            os.makedirs(os.path.dirname(self.store_file))
            with open(self.store_file, "w") as f:
                json.dump(store, f)
        self.env = dict(context.desktop.env, XDG_DATA_HOME=self.data_home)
        self.driver = None

    def __enter__(self):
        self.driver = Driver(self.context.binary, ["--automation"], self.env)
        return self

    def __exit__(self, *exc):
        if self.driver:
            self.driver.close()
        self.context.wait_until_gone()
        shutil.rmtree(self.data_home, ignore_errors=True)

    def run(self, *args, env=None):
        return subprocess.run([self.context.binary, *args], env=env or self.env, capture_output=True,
                              timeout=30)

    def store(self):
        with open(self.store_file) as f:
            return json.load(f)

    def main_window(self):
        return eventually(lambda: next(iter(self.context.desktop.windows_named("Brenlo")), None),
                          what="the main window")

    def call_page(self, cmd, args=None):
        """Calls the bridge from the current page: ["ok", value] or ["err", message]."""
        return self.driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.webkit.messageHandlers.brenlo.postMessage({cmd: arguments[0], args: arguments[1]})"
            ".then(v => done(['ok', typeof v === 'string' ? JSON.parse(v) : v]), e => done(['err', String(e && e.message)]));",
            cmd, args or {})


class Context:
    def __init__(self, binary, desktop, out_dir):
        self.binary, self.desktop, self.out_dir = binary, desktop, out_dir

    def app_pids(self):
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    # `brenlo` becomes the desktop program beside it when it starts the app.
                    if os.path.realpath(f"/proc/{entry}/exe") in (self.binary, self.binary + "-app"):
                        pids.append(int(entry))
                except OSError:
                    pass
        return pids

    def wait_until_gone(self):
        deadline = time.monotonic() + 5
        while self.app_pids() and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in self.app_pids():
            os.kill(pid, 9)
        # The application id must be free before the next test starts one.
        time.sleep(0.2)


def timestamp(offset_seconds=0):
    return time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime(time.time() + offset_seconds))


@e2e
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
        driver = app.driver
        driver.switch_to_label("main")
        driver.wait_text("Water the ferns")
        driver.click(driver.find_by_text("button.tab", "Done"))
        driver.wait_text("Wrote the intro")
        context.desktop.screenshot(os.path.join(context.out_dir, "prepared-store.png"))


@e2e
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


@e2e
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


@e2e
def a_command_line_call_reaches_the_running_app(context):
    with App(context) as app:
        driver = app.driver
        driver.switch_to_label("main")
        driver.wait_text("Box")
        result = app.run("call", "add_later_item", '{"text":"Call the plumber"}')
        check(result.returncode == 0, f"the call succeeds: {result.returncode} {result.stderr!r}")
        answer = json.loads(result.stdout)
        check([i["text"] for i in answer["laterItems"]] == ["Call the plumber"], f"its answer: {answer}")
        driver.wait_text("Call the plumber")
        check(app.store()["state"]["laterItems"][0]["text"] == "Call the plumber", "the store holds it")
        bad = app.run("call", "start_task_timer", '{"minutes":"30"}')
        check(bad.returncode == 1 and b"minutes" in bad.stderr, f"argument errors reach the caller: {bad}")


@e2e
def a_thought_is_stashed_from_the_capture_window_and_the_focus_returns(context):
    desktop = context.desktop
    other = None
    bare = os.path.join(os.path.dirname(context.binary), "bench_bare_webview")
    with App(context) as app:
        driver = app.driver
        driver.switch_to_label("main")
        driver.wait_text("Box")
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


@e2e
def the_page_reaches_only_what_it_is_granted(context):
    with App(context) as app:
        driver = app.driver
        driver.switch_to_label("main")
        driver.wait_text("Box")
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


@e2e
def ctrl_q_quits_with_status_zero(context):
    desktop = context.desktop
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(desktop.env, XDG_DATA_HOME=data_home)
    process = subprocess.Popen([context.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = eventually(lambda: next(iter(desktop.windows_named("Brenlo")), None), what="the main window")
        desktop.run("xdotool", "windowactivate", "--sync", str(window))
        time.sleep(0.5)  # the page takes the keyboard once it has loaded
        desktop.run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status = process.wait(timeout=10)
        check(status == 0, f"exit status {status}")
    finally:
        if process.poll() is None:
            process.kill()
        shutil.rmtree(data_home, ignore_errors=True)
        context.wait_until_gone()


@e2e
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


# Tests kept in files of their own (*_e2e.py beside this one) import this
# module's helpers by name and register with it.
sys.modules.setdefault("run_e2e", sys.modules[__name__])
for _file in sorted(os.listdir(os.path.dirname(os.path.abspath(__file__)))):
    if _file.endswith("_e2e.py") and _file != "run_e2e.py":
        importlib.import_module(_file[:-3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", default=tempfile.gettempdir(), help="where screenshots go")
    parser.add_argument("--compositor", action="store_true", help="run xcompmgr too")
    parser.add_argument("only", nargs="*", help="names of tests to run")
    options = parser.parse_args()
    binary = os.path.realpath(options.binary)
    os.makedirs(options.out, exist_ok=True)

    passed = failed = 0
    with Desktop(compositor=options.compositor) as desktop:
        context = Context(binary, desktop, options.out)
        for test in TESTS:
            if options.only and test.__name__ not in options.only:
                continue
            started = time.monotonic()
            try:
                test(context)
                passed += 1
                print(f"ok    {test.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
            except Exception as error:  # every fault of a test is its failure, not the run's
                failed += 1
                shot = os.path.join(options.out, f"failed-{test.__name__}.png")
                desktop.screenshot(shot)
                print(f"FAIL  {test.__name__}: {error} (screen: {shot})", flush=True)
                if not isinstance(error, Check):
                    traceback.print_exc()
                context.wait_until_gone()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
