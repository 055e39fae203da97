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
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from capture_e2e import TrayHost  # noqa: E402
from run_e2e import Check, check, eventually  # noqa: E402
from webdriver import Driver  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

SOCKET = "brenlo-kde"
PORTAL_KDE = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
PORTAL = "/usr/libexec/xdg-desktop-portal"
SHORTCUT_KEYS = "ctrl+shift+space"
TESTS = []
FIGURES = {}


def kde_test(function):
    TESTS.append(function)
    return function


def figure(name, value):
    FIGURES.setdefault(name, []).append(value)


def stop_process(process, timeout=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Desktop:
    """KWin on a virtual output, its global shortcuts and the desktop portal."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
                        XDG_CACHE_HOME=os.path.join(work, "cache"), WAYLAND_DISPLAY=SOCKET,
                        XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland", QT_QPA_PLATFORM="wayland",
                        GDK_BACKEND="wayland", KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
                        WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1")
        for name in ("DISPLAY", "XAUTHORITY"):
            self.env.pop(name, None)
        self.log_path = os.path.join(work, "kwin.log")
        self.queries = 0

    def __enter__(self):
        # The installed binary carries a file capability this sandbox refuses;
        # a copy has none.
        kwin = os.path.join(self.work, "kwin_wayland")
        shutil.copy("/usr/bin/kwin_wayland", kwin)
        # KWin answers a screenshot request only from a program whose desktop
        # entry lists its interface: this suite's Python.
        applications = os.path.join(self.work, "kwin-data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "brenlo-kde-tests.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Brenlo KDE tests\nNoDisplay=true\n"
                    f"Exec={os.path.realpath(sys.executable)}\n"
                    "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
        kwin_env = dict(self.env, XDG_DATA_HOME=os.path.join(self.work, "kwin-data"))
        # KWin looks the entry up in KDE's service cache, which it would build
        # only on its first look, too late for that look.
        subprocess.run(["kbuildsycoca5", "--noincremental"], env=kwin_env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        started = time.monotonic()
        self.kwin = self.spawn([kwin, "--virtual", "--width", "1280", "--height", "800", "--socket", SOCKET,
                                "--no-lockscreen"], log=self.log_path, env=kwin_env)
        eventually(lambda: self.has_name("org.kde.KWin") and self.has_name("org.kde.kglobalaccel"), timeout=20,
                   what="KWin and its global shortcuts on the bus")
        figure("KWin start (s)", time.monotonic() - started)
        # The portal picks its desktop's backend from what activation passes on.
        subprocess.run(["dbus-update-activation-environment", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                        "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"],
                       env=self.env, check=True, timeout=10)
        self.spawn([PORTAL_KDE], log=os.path.join(self.work, "portal-kde.log"))
        self.spawn([PORTAL], log=os.path.join(self.work, "portal.log"))
        # Asked only once it runs: a call before would have the bus start a second one.
        eventually(lambda: self.has_name("org.freedesktop.portal.Desktop") and self.portal_version() is not None,
                   timeout=20,
                   what="the desktop portal's GlobalShortcuts")
        # Every activation from here on is written to KWin's log with its time.
        self.run_script("workspace.clientActivated.connect(function (c) {"
                        "  print('brenlo-active ' + Date.now() + ' ' + JSON.stringify(c ? c.caption : null));"
                        "});", keep=True)
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop_process(process)

    def spawn(self, argv, log=None, **options):
        output = open(log, "w") if log else None
        options.setdefault("stdout", output or subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.STDOUT if log else subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=options.pop("env", self.env), **options)
        if output:
            output.close()
        self.processes.append(process)
        return process

    def has_name(self, name):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", GLib.Variant("(s)", (name,)), None, 0, 2000, None)
        return reply.unpack()[0]

    def portal_version(self):
        try:
            reply = self.bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.DBus.Properties", "Get",
                                       GLib.Variant("(ss)", ("org.freedesktop.portal.GlobalShortcuts", "version")),
                                       None, 0, 2000, None)
            return reply.unpack()[0]
        except GLib.Error:
            return None

    def kwin_call(self, path, interface, method, args):
        return self.bus.call_sync("org.kde.KWin", path, interface, method, args, None, 0, 5000, None).unpack()

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def run_script(self, body, keep=False):
        """Runs a KWin script; gives what it printed after its own marker."""
        self.queries += 1
        name = f"brenlo-{self.queries}"
        path = os.path.join(self.work, name + ".js")
        with open(path, "w") as f:
            f.write(body + f"\nprint('{name} done');\n")
        self.kwin_call("/Scripting", "org.kde.kwin.Scripting", "loadScript", GLib.Variant("(ss)", (path, name)))
        self.kwin_call("/Scripting", "org.kde.kwin.Scripting", "start", None)
        eventually(lambda: f"js: {name} done" in self.log(), timeout=5, what=f"the KWin script {name}")
        if not keep:
            self.kwin_call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", GLib.Variant("(s)", (name,)))
        return [line[len(f"js: {name} "):] for line in self.log().splitlines()
                if line.startswith(f"js: {name} ") and line != f"js: {name} done"]

    def windows(self):
        """Every window KWin manages: caption, active, keepAbove, demandsAttention, geometry."""
        lines = self.run_script(
            f"print('brenlo-{self.queries + 1} ' + JSON.stringify(workspace.clientList().map(function (c) {{"
            "  return {caption: c.caption, active: c.active, keepAbove: c.keepAbove,"
            "          demandsAttention: c.demandsAttention, minimized: c.minimized, pid: c.pid,"
            "          x: c.x, y: c.y, width: c.width, height: c.height};"
            "})));")
        return json.loads(lines[0])

    def window(self, caption):
        return next((w for w in self.windows() if w["caption"] == caption), None)

    def active(self):
        return next((w["caption"] for w in self.windows() if w["active"]), None)

    def activate(self, caption):
        """What a click on the window would do: KWin makes it the active one."""
        self.run_script("workspace.clientList().forEach(function (c) {"
                        f"  if (c.caption === {json.dumps(caption)}) workspace.activeClient = c;"
                        "});")
        eventually(lambda: self.active() == caption, what=f"{caption} to become active")

    def activations_since(self, since_ms):
        """(time in ms, caption) of every activation KWin logged since then."""
        found = []
        for line in self.log().splitlines():
            if line.startswith("js: brenlo-active "):
                stamp, caption = line[len("js: brenlo-active "):].split(" ", 1)
                if int(stamp) >= since_ms:
                    found.append((int(stamp), json.loads(caption)))
        return found

    def screenshot(self, path):
        """The whole screen as PNG, to look at; a screenshot that cannot be had fails nothing."""
        deadline = time.monotonic() + 10
        while True:
            try:
                return self.capture_screen(path)
            except GLib.Error as error:
                if "NoAuthorized" not in str(error) or time.monotonic() > deadline:
                    print(f"note: no screenshot {os.path.basename(path)}: {error}", flush=True)
                    return None
                time.sleep(0.3)

    def capture_screen(self, path):
        read, write = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(write)
        os.close(write)
        try:
            reply, _ = self.bus.call_with_unix_fd_list_sync(
                "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen",
                GLib.Variant("(sa{sv}h)", ("Virtual-0", {}, index)), None, 0, 10000, fds, None)
            del fds
            info = reply.unpack()[0]
            chunks = []
            while True:
                chunk = os.read(read, 1 << 20)
                if not chunk:
                    break
                chunks.append(chunk)
        finally:
            os.close(read)
        data = b"".join(chunks)
        width, height, stride = info["width"], info["height"], info["stride"]
        rows = b"".join(data[y * stride:y * stride + width * 4] for y in range(height))
        # QImage's ARGB32 is BGRA in memory.
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "bgra:-", path], input=rows,
                       check=True, timeout=30)
        return path


class Keyboard:
    """fake_input: real key presses through KWin's fake-input protocol."""

    def __init__(self, desktop, binary):
        self.process = desktop.spawn([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        check(self.process.stdout.readline().strip() == "ready", "the fake-input client is connected")

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline().strip()
        check(reply == "ok", f"{command}: {reply}")

    def keys(self, combination):
        self.send("keys " + combination)

    def type(self, text):
        self.send("type " + text)


class Probe:
    """Another application's window (focus_probe.py) that records its focus and what it was typed."""

    def __init__(self, desktop):
        self.process = desktop.spawn(["/usr/bin/python3", os.path.join(HERE, "focus_probe.py")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        check(self.process.stdout.readline().strip() == '"ready"', "the focus probe is up")

    def state(self):
        self.process.stdin.write("state\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())


class Brenlo:
    """One run of the program, natively on Wayland, with its own data folder, read through WebDriver."""

    def __init__(self, context):
        self.context = context
        self.data_home = tempfile.mkdtemp(prefix="brenlo-kde-", dir=context.desktop.work)
        self.store_file = os.path.join(self.data_home, "app.brenlo", "tuvio.json")
        self.env = dict(context.desktop.env, XDG_DATA_HOME=self.data_home)
        self.driver = Driver(context.binary, ["--automation"], self.env)

    def close(self):
        self.driver.close()
        deadline = time.monotonic() + 5
        while self.pids() and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in self.pids():
            os.kill(pid, signal.SIGKILL)

    def pids(self):
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.path.realpath(f"/proc/{entry}/exe") == self.context.binary:
                        found.append(int(entry))
                except OSError:
                    pass
        return found

    def later_texts(self):
        try:
            with open(self.store_file) as f:
                return [item["text"] for item in json.load(f)["state"]["laterItems"]]
        except (OSError, ValueError, KeyError):
            return []

    def call(self, *args):
        return subprocess.run([self.context.binary, "call", *args], env=self.env, capture_output=True,
                              text=True, timeout=30)

    def page(self, label, script):
        self.driver.switch_to_label(label)
        return self.driver.execute(script)

    def field_ready(self):
        """The capture field has the page's focus and is empty: typing may begin."""
        return self.page("capture", "const f = document.querySelector('.capture__input');"
                                    "return f !== null && document.activeElement === f && f.value === ''"
                                    " && document.hasFocus();")


class Context:
    def __init__(self, binary, desktop, keyboard, out_dir):
        self.binary, self.desktop, self.keyboard, self.out_dir = binary, desktop, keyboard, out_dir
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


@kde_test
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
    context.app.driver.switch_to_label("main")
    context.app.driver.wait_text("Box")
    # WebDriver's own browsing window is not the program's: out of sight.
    desktop.run_script("workspace.clientList().forEach(function (c) {"
                       "  if (c.caption === 'WebDriver') c.minimized = true;"
                       "});")
    desktop.screenshot(os.path.join(context.out_dir, "kde-main.png"))


@kde_test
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


@kde_test
def the_shortcut_pressed_as_keys_stashes_a_thought_and_gives_the_focus_back(context):
    desktop = context.desktop
    context.probe = Probe(desktop)
    eventually(lambda: desktop.active() == "Focus probe", what="the other window to take the focus")
    took = press_shortcut_until_capture_is_active(context)
    figure("shortcut keys to capture active, first opening (s)", took)
    # GTK 3 cannot ask a Wayland compositor to keep a window above others or
    # to place it: KWin does both its own way.
    capture = desktop.window("capture")
    check(capture["width"] == 640 and capture["height"] == 110, f"its size: {capture}")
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


@kde_test
def escape_stashes_nothing_and_gives_the_focus_back(context):
    desktop, app = context.desktop, context.app
    before = app.later_texts()
    press_shortcut_until_capture_is_active(context)
    eventually(app.field_ready, what="the capture field to have the focus")
    context.keyboard.type("Never mind")
    eventually(lambda: app.page("capture", "return document.querySelector('.capture__input').value")
               == "Never mind", what="the typed text")
    context.keyboard.keys("escape")
    eventually(lambda: desktop.window("capture") is None, what="the capture window to close")
    eventually(lambda: desktop.active() == "Focus probe", what="the focus to return to the other window")
    time.sleep(0.3)
    check(app.later_texts() == before, f"nothing stashed: {app.later_texts()}")
    check(context.probe.state()["text"] == "", "no key reached the other window")


@kde_test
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


@kde_test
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fake-input", required=True)
    parser.add_argument("--out", default=tempfile.gettempdir(), help="where screenshots and logs go")
    parser.add_argument("only", nargs="*", help="names of tests to run")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    suite_started = time.monotonic()
    passed = failed = 0
    work = tempfile.mkdtemp(prefix="brenlo-kde-")
    try:
        with Desktop(work) as desktop:
            context = Context(os.path.realpath(options.binary), desktop, Keyboard(desktop, options.fake_input),
                              options.out)
            try:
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
                        shot = os.path.join(options.out, f"kde-failed-{test.__name__}.png")
                        if desktop.screenshot(shot) is None:
                            shot = "none"
                        print(f"FAIL  {test.__name__}: {error} (screen: {shot})", flush=True)
                        if not isinstance(error, Check):
                            traceback.print_exc()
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
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
