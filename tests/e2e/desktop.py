"""A private X desktop for tests and benchmarks: Xvfb, openbox and, when
asked, xcompmgr. Run the caller under dbus-run-session so that every session
bus it starts goes away with it."""
import ctypes
import os
import shutil
import subprocess
import time


def _wait_for(check, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


class Desktop:
    def __init__(self, width=1280, height=800, compositor=False):
        self.width, self.height, self.compositor = width, height, compositor
        self.processes = []
        self.env = dict(os.environ)

    def __enter__(self):
        # Xvfb picks a free display itself and says which once it accepts clients.
        read_end, write_end = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        display = f":{number}"
        self.env.update(DISPLAY=display, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.processes.append(subprocess.Popen(["openbox"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # openbox is ready once it has claimed the screen for EWMH.
        _wait_for(lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"),
                  10, "openbox")
        self.xcompmgr = None
        if self.compositor:
            self.start_compositor()
        return self

    def start_compositor(self):
        if self.xcompmgr is None and shutil.which("xcompmgr"):
            self.xcompmgr = subprocess.Popen(["xcompmgr"], env=self.env,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.processes.append(self.xcompmgr)
            _wait_for(self._composited, 10, "xcompmgr to take the screen")

    def stop_compositor(self):
        """The desktop as it is without a compositor, for as long as a test needs it."""
        if self.xcompmgr is not None:
            self.xcompmgr.terminate()
            self.xcompmgr.wait(timeout=5)
            self.processes.remove(self.xcompmgr)
            self.xcompmgr = None
            _wait_for(lambda: not self._composited(), 10, "xcompmgr to leave the screen")

    def _composited(self):
        # A compositing manager owns the screen's _NET_WM_CM_S0 selection.
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        try:
            return x11.XGetSelectionOwner(display, x11.XInternAtom(display, b"_NET_WM_CM_S0", 0)) != 0
        finally:
            x11.XCloseDisplay(display)

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()

    def run(self, *args, timeout=20):
        return subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout)

    def xprop(self, *args):
        return self.run("xprop", *args).stdout

    def windows_named(self, name, visible_only=True):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--name", f"^{name}$"]
        return [int(w) for w in self.run(*args).stdout.split()]

    def map_state(self, window):
        for line in self.run("xwininfo", "-id", str(window)).stdout.decode().splitlines():
            if "Map State:" in line:
                return line.split(":", 1)[1].strip()
        return None

    def active_window(self):
        out = self.run("xdotool", "getactivewindow").stdout.split()
        return int(out[0]) if out else None

    def window_name(self, window):
        return self.run("xdotool", "getwindowname", str(window)).stdout.decode().strip()

    def screenshot(self, path):
        self.run("import", "-window", "root", path)

    def pixels(self, path):
        """A screenshot's pixels: a function of (x, y) giving (r, g, b)."""
        data = self.run("convert", path, "-depth", "8", "rgb:-").stdout
        return lambda x, y: tuple(data[(y * self.width + x) * 3:(y * self.width + x) * 3 + 3])

    def wait_for(self, check, timeout=10, what="a condition"):
        _wait_for(check, timeout, what)
