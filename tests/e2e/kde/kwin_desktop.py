"""KWin 5.27 on a virtual output with KDE's desktop portal on the session bus
this runs in, its window list through KWin scripts, keys through its
fake-input protocol, and another application's window beside the program."""
import json
import os
import shutil
import subprocess
import sys
import time

from gi.repository import Gio, GLib

from harness import check, eventually, stop

HERE = os.path.dirname(os.path.abspath(__file__))
SOCKET = "brenlo-kde"
PORTAL_KDE = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
PORTAL = "/usr/libexec/xdg-desktop-portal"
FIGURES = {}
# KWin lists a layer surface with no caption, on its own stacking layer (10:
# the overlay one): the program's one is the capture panel, and the scripts
# name it so.
OVERLAY_LAYER = 10
NAME = ("function brenloName(c) {"
        f"  return c && c.caption === '' && c.layer === {OVERLAY_LAYER} ? 'capture' : (c ? c.caption : null);"
        "}")


def figure(name, value):
    FIGURES.setdefault(name, []).append(value)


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
        # Where KWin still cannot match the caller to the entry (a sandbox
        # that hides the caller's executable), its own switch lets the
        # private session through: nothing but this suite runs on its bus.
        kwin_env = dict(self.env, XDG_DATA_HOME=os.path.join(self.work, "kwin-data"),
                        KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1")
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
        # KDE's colour schemes, where the portal reads whether the person's is dark.
        self.kde_data = os.path.join(self.work, "kde-data")
        os.makedirs(os.path.join(self.kde_data, "color-schemes"), exist_ok=True)
        self.spawn([PORTAL_KDE], log=os.path.join(self.work, "portal-kde.log"),
                   env=dict(self.env, XDG_DATA_HOME=self.kde_data, QT_QPA_PLATFORMTHEME="kde"))
        self.spawn([PORTAL], log=os.path.join(self.work, "portal.log"))
        # Asked only once it runs: a call before would have the bus start a second one.
        eventually(lambda: self.has_name("org.freedesktop.portal.Desktop") and self.portal_version() is not None,
                   timeout=20,
                   what="the desktop portal's GlobalShortcuts")
        # Every activation from here on is written to KWin's log with its time.
        self.run_script(NAME + "workspace.clientActivated.connect(function (c) {"
                        "  print('brenlo-active ' + Date.now() + ' ' + JSON.stringify(brenloName(c)));"
                        "});", keep=True)
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process, timeout=5)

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

    def set_colour_scheme(self, name, window_background):
        """What System Settings does when the person picks a colour scheme:
        the scheme's colours written into kdeglobals, and every KDE program
        told."""
        colours = f"[Colors:Window]\nBackgroundNormal={window_background}\n"
        with open(os.path.join(self.kde_data, "color-schemes", f"{name}.colors"), "w") as f:
            f.write(f"[General]\nName={name}\n\n{colours}")
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "kdeglobals"), "w") as f:
            f.write(f"[General]\nColorScheme={name}\n\n{colours}")
        self.bus.emit_signal(None, "/kdeglobals", "org.kde.kconfig.notify", "ConfigChanged",
                             GLib.Variant("(a{saay})", ({"General": [b"ColorScheme"],
                                                         "Colors:Window": [b"BackgroundNormal"]},)))
        # KDE's own word that the palette changed (KGlobalSettings'
        # PaletteChanged), on which Qt programs read it again.
        self.bus.emit_signal(None, "/KGlobalSettings", "org.kde.KGlobalSettings", "notifyChange",
                             GLib.Variant("(ii)", (0, 0)))

    def windows(self):
        """Every window KWin manages: caption, active, keepAbove, demandsAttention, geometry, stacking layer."""
        lines = self.run_script(
            NAME + f"print('brenlo-{self.queries + 1} ' + JSON.stringify(workspace.clientList().map(function (c) {{"
            "  return {caption: brenloName(c), active: c.active, keepAbove: c.keepAbove,"
            "          demandsAttention: c.demandsAttention, minimized: c.minimized, pid: c.pid,"
            "          x: c.x, y: c.y, width: c.width, height: c.height, layer: c.layer};"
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
        # KWin knows this suite's entry only once it has read KDE's service
        # cache; it does not always do so in time.
        deadline = time.monotonic() + 2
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
