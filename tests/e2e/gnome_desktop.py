"""A private GNOME Shell desktop for tests and benchmarks: headless GNOME Shell
on Wayland with the AppIndicator extension as the tray host, gnome-settings-
daemon's media-keys, and private session and system buses, all in a
temporary folder and torn down with it.

Input is real: one mutter RemoteDesktop session for the whole run types keys
and moves and clicks the pointer as a person would. The shell answers its
window list and screenshots only to callers owning certain names, which this
process takes on its own connection."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from harness import eventually  # noqa: E402

EXTENSION = "ubuntu-appindicators@ubuntu.com"
MEDIA_KEYS = "org.gnome.settings-daemon.plugins.media-keys"
CUSTOM_PATH = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
# Linux input event codes of the pointer buttons.
BUTTON_LEFT = 0x110

KEYSYMS = {
    "Control_L": 0xFFE3, "Shift_L": 0xFFE1, "Alt_L": 0xFFE9, "Super_L": 0xFFEB, "space": 0x20,
    "Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "Down": 0xFF54, "Up": 0xFF52,
    "Left": 0xFF51, "Right": 0xFF53, "BackSpace": 0xFF08, "F4": 0xFFC1, "F10": 0xFFC7,
}


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1 and 0x20 <= ord(name) < 0x7F:
        return ord(name)
    raise ValueError(f"no keysym for {name!r}")


class GnomeDesktop:
    def __init__(self, width=1280, height=800, log_dir=None):
        self.width, self.height = width, height
        self.root = tempfile.mkdtemp(prefix="brenlo-gnome-")
        self.log_dir = log_dir or self.root
        self.processes = []
        self.display_name = f"brenlo-wl-{os.getpid()}"
        runtime = os.path.join(self.root, "runtime")
        home = os.path.join(self.root, "home")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DESKTOP_STARTUP_ID",
                                                               "XDG_ACTIVATION_TOKEN", "DBUS_SESSION_BUS_PID")}
        env.update(
            HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
            DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.root}/session-bus",
            DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={self.root}/system-bus",
            XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="wayland", XDG_SESSION_DESKTOP="gnome",
            GSETTINGS_BACKEND="dconf", NO_AT_BRIDGE="1", GTK_A11Y="none",
        )
        self.env = env
        # The environment a Wayland client of this desktop runs with.
        self.client_env = dict(env, WAYLAND_DISPLAY=self.display_name, GDK_BACKEND="wayland")
        self.bus = None
        self.remote = None
        self.shell_start_seconds = None
        self._owned = []

    # --- start and stop ---

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _spawn(self, name, args, env=None):
        log = open(os.path.join(self.log_dir, f"{name}.log"), "wb")
        # A process group each: what a bus or the shell starts goes down with it.
        process = subprocess.Popen(args, env=env or self.env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        log.close()
        self.processes.append(process)
        return process

    def _start(self):
        for name in ("session", "system"):
            socket = f"{self.root}/{name}-bus"
            self._spawn(f"{name}-bus", ["dbus-daemon", "--session", f"--address=unix:path={socket}", "--nofork",
                                        "--nopidfile"])
            eventually(lambda socket=socket: os.path.exists(socket), 10, f"the {name} bus")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        # The shell answers screenshots and its window list to these callers only.
        for name in ("org.gnome.Screenshot", "org.freedesktop.impl.portal.desktop.gtk"):
            self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", (name, 4)))
        self.dconf_write(f"/org/gnome/shell/enabled-extensions", f"['{EXTENSION}']")
        # No welcome tour, no lock screen, no idle dimming in the middle of a run.
        self.dconf_write("/org/gnome/shell/welcome-dialog-last-shown-version", "'999'")
        self.dconf_write("/org/gnome/desktop/screensaver/lock-enabled", "false")
        self.dconf_write("/org/gnome/desktop/session/idle-delay", "uint32 0")
        # The pointer passes the top-left corner on its way to a click.
        self.dconf_write("/org/gnome/desktop/interface/enable-hot-corners", "false")
        # The shell's own notices (no display manager, a privileged user) would
        # cover the windows on the screenshots.
        self.dconf_write("/org/gnome/desktop/notifications/show-banners", "false")
        # A key held past the repeat delay on a loaded machine (its release
        # comes late) would repeat: an arrow in a menu would go one item too far.
        self.dconf_write("/org/gnome/desktop/peripherals/keyboard/repeat", "false")

        started = time.monotonic()
        self.shell = self._spawn("gnome-shell", [
            "gnome-shell", "--wayland", "--headless", "--no-x11", "--sm-disable",
            "--virtual-monitor", f"{self.width}x{self.height}", f"--wayland-display={self.display_name}"])
        eventually(lambda: self._shell_ready(), 90, "GNOME Shell")
        # The shell ends its start in the overview, whose search would take
        # the keys: wait for it to get there, then leave it.
        eventually(lambda: self._overview_is(True), 30, "the overview at the end of the shell's start")
        self.shell_start_seconds = time.monotonic() - started
        self.call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.gnome.Shell", "OverviewActive", GLib.Variant("b", False))))
        eventually(lambda: self._overview_is(False), 10, "the overview to close")
        # Keyboard and pointer: one session for the whole run, since the
        # headless seat has neither until one exists and a short-lived one
        # loses the first key and the focused window's focus when it ends.
        path = self.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                         "org.gnome.Mutter.RemoteDesktop", "CreateSession", None)[0]
        self.remote = path
        self._remote_call("Start", None)
        # The seat's virtual keyboard comes with the first key, which is lost:
        # spend it on a modifier.
        self.chord("Shift_L")
        time.sleep(0.2)
        self.media_keys = self._spawn("gsd-media-keys", ["/usr/libexec/gsd-media-keys"], env=self.client_env)
        eventually(lambda: self.name_has_owner("org.gnome.SettingsDaemon.MediaKeys"), 30, "gsd-media-keys")
        # The desktop portal with GNOME's backend, as a GNOME session has it:
        # it states the person's light or dark style (color-scheme) to
        # programs. Started here, on the shell's display, rather than by the
        # bus, whose environment has none.
        self._spawn("portal-gnome", ["/usr/libexec/xdg-desktop-portal-gnome"], env=self.client_env)
        eventually(lambda: self.name_has_owner("org.freedesktop.impl.portal.desktop.gnome"), 30,
                   "xdg-desktop-portal-gnome")
        self._spawn("portal", ["/usr/libexec/xdg-desktop-portal"], env=self.client_env)
        eventually(lambda: self.name_has_owner("org.freedesktop.portal.Desktop"), 30, "xdg-desktop-portal")

    def _overview_is(self, active):
        # A shell busy with its start may not answer within the call's time.
        try:
            return self.overview_active() == active
        except GLib.Error:
            return False

    def _shell_ready(self):
        if self.shell.poll() is not None:
            raise RuntimeError(f"gnome-shell exited with {self.shell.returncode}; see {self.log_dir}/gnome-shell.log")
        if not self.name_has_owner("org.gnome.Mutter.RemoteDesktop"):
            return False
        try:
            self.overview_active()
            return True
        except GLib.Error:
            return False

    def __exit__(self, *exc):
        if self.remote:
            try:
                self._remote_call("Stop", None, timeout=3)
            except GLib.Error:
                pass
        if self.bus is not None:
            try:
                self.bus.close_sync(None)
            except GLib.Error:
                pass
        for process in reversed(self.processes):
            self._signal_group(process, signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._signal_group(process, signal.SIGKILL)
                process.wait(timeout=5)
            # Services a bus started (dconf, the accessibility bus) share its group.
            self._signal_group(process, signal.SIGKILL)
        shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def _signal_group(process, number):
        try:
            os.killpg(process.pid, number)
        except (ProcessLookupError, PermissionError):
            pass

    # --- D-Bus ---

    def call(self, name, path, interface, method, parameters, timeout=20):
        reply = self.bus.call_sync(name, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE,
                                   int(timeout * 1000), None)
        return reply.unpack() if reply is not None else None

    def name_has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (name,)))[0]

    def get_property(self, name, path, interface, prop, timeout=5):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (interface, prop)), timeout=timeout)[0]

    def overview_active(self):
        return self.call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")), timeout=2)[0]

    def dconf_write(self, key, value):
        subprocess.run(["dconf", "write", key, value], env=self.env, check=True, timeout=20)

    def gsettings_set(self, schema, key, value):
        subprocess.run(["gsettings", "set", schema, key, value], env=self.env, check=True, timeout=20)

    def bind_custom_shortcut(self, name, command, binding, slot="custom0"):
        """What GNOME Settings' Keyboard > Custom Shortcuts writes."""
        path = f"{CUSTOM_PATH}{slot}/"
        schema = f"{MEDIA_KEYS}.custom-keybinding:{path}"
        self.gsettings_set(schema, "name", repr(name))
        self.gsettings_set(schema, "command", repr(command))
        self.gsettings_set(schema, "binding", repr(binding))
        self.gsettings_set(MEDIA_KEYS, "custom-keybindings", f"['{path}']")

    def custom_shortcuts(self):
        """Every custom shortcut in GNOME's settings: [(path, name, command, binding)]."""
        paths = self._gsettings_get(MEDIA_KEYS, "custom-keybindings")
        found = []
        for path in paths:
            schema = f"{MEDIA_KEYS}.custom-keybinding:{path}"
            found.append((path, *(self._gsettings_get(schema, key) for key in ("name", "command", "binding"))))
        return found

    def _gsettings_get(self, schema, key):
        result = subprocess.run(["gsettings", "get", schema, key], env=self.env, check=True, timeout=20,
                                capture_output=True, text=True)
        return GLib.Variant.parse(None, result.stdout.strip(), None, None).unpack()

    def clear_custom_shortcuts(self):
        self.gsettings_set(MEDIA_KEYS, "custom-keybindings", "@as []")

    def disable_tray_host(self):
        """GNOME as Debian, Fedora and RHEL ship it: the AppIndicator extension
        off, so no StatusNotifierWatcher on the bus. The shell turns it off
        while it runs."""
        self.dconf_write("/org/gnome/shell/enabled-extensions", "@as []")
        eventually(lambda: not self.name_has_owner("org.kde.StatusNotifierWatcher"), 20, "the tray host gone")

    # --- input ---

    def _remote_call(self, method, parameters, timeout=10):
        return self.call("org.gnome.Mutter.RemoteDesktop", self.remote, "org.gnome.Mutter.RemoteDesktop.Session",
                         method, parameters, timeout=timeout)

    def key(self, name, pressed):
        self._remote_call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym(name), pressed)))

    def chord(self, *names):
        for name in names:
            self.key(name, True)
        for name in reversed(names):
            self.key(name, False)

    def type_text(self, text):
        for ch in text:
            self.chord(ch)

    def pointer_to(self, x, y):
        # Without a screen cast stream only relative motion is offered: go to
        # the corner first, where the pointer stops, then to the point.
        self._remote_call("NotifyPointerMotionRelative", GLib.Variant("(dd)", (-10000.0, -10000.0)))
        self._remote_call("NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(x), float(y))))

    def click(self, x, y):
        self.pointer_to(x, y)
        time.sleep(0.1)
        self._remote_call("NotifyPointerButton", GLib.Variant("(ib)", (BUTTON_LEFT, True)))
        self._remote_call("NotifyPointerButton", GLib.Variant("(ib)", (BUTTON_LEFT, False)))

    # --- what the shell shows ---

    def windows(self):
        """Every window the shell manages: {id: {title, wm-class, app-id, has-focus, ...}}."""
        reply = self.call("org.gnome.Shell", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
                          "GetWindows", None)[0]
        return reply

    def focused_title(self):
        for window in self.windows().values():
            if window.get("has-focus"):
                return window.get("title")
        return None

    def screenshot(self, path):
        ok, used = self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                             "org.gnome.Shell.Screenshot", "Screenshot", GLib.Variant("(bbs)", (False, False, path)))
        if not ok:
            raise RuntimeError("the shell took no screenshot")
        return used
