"""The capture hand-off, measured on a private X desktop (Xvfb + openbox +
xcompmgr): with xterm focused, the global shortcut is pressed and a word is
typed at once, with no pause between the keys, then stashed with Ctrl+Enter.

Per press:
- hand-off time: from just before the shortcut's first key event is sent
  (XTEST, the mechanism xdotool uses, called in-process so the clock starts at
  the send and not at a helper's start-up) to the moment the app lets the keys
  flow to the capture window, which it does only once that window has the X
  keyboard focus and its page has the field focused (it reports the moment
  on standard error under BRENLO_FOCUS_PROBE);
- characters of the word that reached the field (the stashed text), and
  characters that leaked into xterm (which writes everything it receives to
  a file, unbuffered).
"""
import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from runs import poll, stop
from desktop import Desktop  # noqa: E402  (on the path runs sets)


class XTest:
    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def code(self, name):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))

    def send(self, events):
        """events: (key name, pressed) pairs, sent back to back."""
        for name, pressed in events:
            self.xtst.XTestFakeKeyEvent(self.display, self.code(name), 1 if pressed else 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def chord(*names):
    return [(n, True) for n in names] + [(n, False) for n in reversed(names)]


def typed(word):
    return [event for ch in word for event in chord(ch)]


class Markers:
    """Collects the app's timing lines from its standard error."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode(errors="replace").strip()
            if line.startswith("brenlo-keys-to-capture "):
                with self.lock:
                    self.lines.append(int(line.split()[1]))
                    self.lock.notify_all()

    def wait_new(self, count, timeout):
        with self.lock:
            self.lock.wait_for(lambda: len(self.lines) > count, timeout)
            return self.lines[count] if len(self.lines) > count else None


def in_order(word, text):
    """How many of the word's characters appear in the text, in order."""
    found, at = 0, 0
    for ch in word:
        position = text.find(ch, at)
        if position >= 0:
            found, at = found + 1, position + 1
    return found


def wait_for(check, timeout=5.0):
    return poll(check, timeout, step=0.005)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--word", default="marmalade")
    options = parser.parse_args()

    with Desktop(compositor=True) as desktop:
        data = tempfile.mkdtemp(prefix="brenlo-bench-")
        env = dict(desktop.env, XDG_DATA_HOME=data, BRENLO_FOCUS_PROBE="1")
        leak_file = os.path.join(data, "xterm-received")
        store_file = os.path.join(data, "app.brenlo", "tuvio.json")
        xterm = subprocess.Popen(["xterm", "-e", "sh", "-c", f"stty raw -echo; exec cat > {leak_file}"],
                                 env=env, stderr=subprocess.DEVNULL)
        app = subprocess.Popen([options.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        markers = Markers(app.stderr)
        keys = XTest(desktop.env["DISPLAY"])
        try:
            if not wait_for(lambda: desktop.windows_named("Brenlo"), 20):
                raise RuntimeError("the app did not start")
            xterm_window = wait_for(lambda: desktop.run("xdotool", "search", "--pid", str(xterm.pid)).stdout.split(), 10)
            xterm_window = int(xterm_window[-1])
            time.sleep(2)  # both pages loaded

            def items():
                try:
                    with open(store_file) as f:
                        return json.load(f)["state"]["laterItems"]
                except (OSError, ValueError, KeyError):
                    return []

            handoff_ms, reached, leaked, returned = [], [], [], 0
            for run in range(options.runs):
                word = f"{options.word}{run:03d}"
                desktop.run("xdotool", "windowactivate", "--sync", str(xterm_window))
                wait_for(lambda: desktop.active_window() == xterm_window, 2)
                before_items = len(items())
                before_leak = os.path.getsize(leak_file) if os.path.exists(leak_file) else 0
                before_markers = len(markers.lines)
                time.sleep(0.05)
                start_us = time.monotonic_ns() // 1000
                keys.send(chord("Control_L", "Shift_L", "space") + typed(word))
                flowing = markers.wait_new(before_markers, 2.0)
                if flowing is not None:
                    handoff_ms.append((flowing - start_us) / 1000.0)
                # Ctrl+Enter only once the word is in: it is sent as typing, not as part of it.
                time.sleep(0.15)
                keys.send(chord("Control_L", "Return"))
                # New thoughts are appended to the stored list (the Box shows it newest first).
                stashed = wait_for(lambda: items()[-1]["text"] if len(items()) > before_items else None, 3)
                text = stashed or ""
                reached.append(in_order(word, text))
                leaked.append((os.path.getsize(leak_file) if os.path.exists(leak_file) else 0) - before_leak)
                if wait_for(lambda: desktop.active_window() == xterm_window, 2):
                    returned += 1
        finally:
            keys.close()
            stop(app, timeout=5)
            xterm.terminate()

    length = len(options.word) + 3
    lost = [length - r for r in reached]
    print(f"capture hand-off over {options.runs} presses (word of {length} characters typed with no pause)")
    if handoff_ms:
        # The first press after start stands apart: the capture window is shown
        # for the first time.
        print(f"  first press after start: {handoff_ms[0]:.1f} ms")
        ordered = sorted(handoff_ms)
        p90 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.9))]
        print(f"  shortcut sent -> keys flow to the focused capture field: median {statistics.median(ordered):.1f} ms, "
              f"mean {statistics.mean(ordered):.1f} ms, p90 {p90:.1f} ms, min {ordered[0]:.1f} ms, "
              f"max {ordered[-1]:.1f} ms ({len(ordered)} measured)")
    print(f"  characters reaching the field: {sum(reached)} of {length * options.runs}; "
          f"runs losing any: {sum(1 for n in lost if n)}; characters leaked into xterm: {sum(leaked)}")
    print(f"  focus back in xterm after stashing: {returned} of {options.runs}")
    return 0 if handoff_ms and not any(lost) else 1


if __name__ == "__main__":
    sys.exit(main())
