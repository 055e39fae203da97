"""The capture hand-off on headless GNOME Shell 43 (Wayland), the first opening
after start beside the later ones.

Brenlo is started afresh several times. Each time, once its first state is on
screen and it has settled, the capture window is opened several times from
another focused Wayland window (the focus recorder), by the trigger chosen:
- shortcut: Ctrl+Shift+Space typed through mutter's RemoteDesktop, bound to
  `brenlo capture` as a custom shortcut in GNOME's settings and run by
  gnome-settings-daemon's media keys, as a person binds it on GNOME 43;
- command: `brenlo capture` started directly, as a launcher would.

Per opening:
- hand-off time: from just before the trigger is sent to the moment the app
  reports (BRENLO_FOCUS_PROBE) that the capture page holds the keyboard in
  its field and two frames have been painted since;
- a word typed right after that moment (or, with --type-at-once, straight
  after the trigger, as a person types), then Ctrl+Enter: characters of it that
  did not reach the stash, and that leaked into the recorder;
- whether the focus went back to the recorder.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from runs import poll, stop
from gnome_desktop import GnomeDesktop  # noqa: E402  (on the path runs sets)

RECORDER = "Focus recorder"


class Markers:
    """The app's probe and ready lines from its standard error."""

    def __init__(self, stream):
        self.focused = []
        self.requested = []
        self.ready = threading.Event()
        self.lock = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode(errors="replace").strip()
            if line == "brenlo-ready":
                self.ready.set()
            elif line.startswith("brenlo-focus-requested capture "):
                with self.lock:
                    self.requested.append(int(line.split()[2]))
            elif line.startswith("brenlo-focused capture "):
                parts = line.split()
                with self.lock:
                    self.focused.append((int(parts[2]), parts[3] == "field"))
                    self.lock.notify_all()

    def wait_new(self, count, timeout):
        with self.lock:
            self.lock.wait_for(lambda: len(self.focused) > count, timeout)
            return self.focused[count] if len(self.focused) > count else None


def wait_for(check, timeout=5.0):
    return poll(check, timeout, step=0.01)


def summary(name, values):
    if not values:
        return f"  {name}: none measured"
    ordered = sorted(values)
    return (f"  {name}: median {statistics.median(ordered):.0f} ms, worst {ordered[-1]:.0f} ms, "
            f"best {ordered[0]:.0f} ms ({len(ordered)} measured)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--starts", type=int, default=4)
    parser.add_argument("--openings", type=int, default=4, help="per start, the first included")
    parser.add_argument("--trigger", choices=["shortcut", "command"], default="shortcut")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds between ready and the first opening")
    parser.add_argument("--word", default="marmalade")
    parser.add_argument("--type-at-once", action="store_true",
                        help="type the word straight after the trigger, as a person does, instead of after focus")
    parser.add_argument("--no-compositing", action="store_true",
                        help="WEBKIT_DISABLE_COMPOSITING_MODE=1, as the X11 tests run; a desktop does not set it")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)

    first_ms, later_ms, lost, leaked, returned, openings = [], [], 0, 0, 0, 0
    # The part of each from the app's focus request on: what the window costs,
    # without the launch of `brenlo capture` and its hand-over to the app.
    first_window_ms, later_window_ms = [], []
    # Each start, from the process's start to its first state on screen.
    startup_ms = []
    with GnomeDesktop() as desktop:
        print(f"GNOME Shell ready in {desktop.shell_start_seconds:.1f} s", flush=True)
        data = tempfile.mkdtemp(prefix="bench-", dir=desktop.root)
        store_file = os.path.join(data, "app.brenlo", "tuvio.json")
        env = dict(desktop.client_env, XDG_DATA_HOME=data, BRENLO_FOCUS_PROBE="1", BRENLO_READY_COMMAND="get_state")
        if options.no_compositing:
            env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        desktop.bind_custom_shortcut("Stash a thought", f"env XDG_DATA_HOME={data} {binary} capture",
                                     "<Control><Shift>space")
        recorder_log = os.path.join(desktop.root, "recorder.log")
        recorder = None

        def items():
            try:
                with open(store_file) as f:
                    return [i["text"] for i in json.load(f)["state"]["laterItems"]]
            except (OSError, ValueError, KeyError):
                return []

        def recorder_text():
            try:
                with open(recorder_log) as f:
                    texts = [line[5:].rstrip("\n") for line in f if line.startswith("text ")]
                return texts[-1] if texts else ""
            except OSError:
                return ""

        def focus_recorder():
            desktop.click(desktop.width - 60, desktop.height - 60)
            return wait_for(lambda: desktop.focused_title() == RECORDER, 5)

        for start in range(options.starts):
            started = time.monotonic()
            app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            markers = Markers(app.stderr)
            try:
                if not markers.ready.wait(60):
                    raise RuntimeError("the app did not become ready")
                startup_ms.append((time.monotonic() - started) * 1000)
                if recorder is None:
                    recorder = subprocess.Popen(
                        [sys.executable, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e",
                                                      "focus_recorder.py"), recorder_log, RECORDER, "--maximize"],
                        env=desktop.client_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(options.settle)
                for opening in range(options.openings):
                    if not focus_recorder():
                        print("  the recorder did not take the focus", flush=True)
                        continue
                    word = f"{options.word}{start}{opening}"
                    before_items, before_leak = len(items()), recorder_text()
                    count = len(markers.focused)
                    sent_us = time.monotonic_ns() // 1000
                    if options.trigger == "shortcut":
                        desktop.chord("Control_L", "Shift_L", "space")
                    else:
                        subprocess.Popen([binary, "capture"], env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
                    if options.type_at_once:
                        desktop.type_text(word)
                    marker = markers.wait_new(count, 20)
                    openings += 1
                    if marker is None or not marker[1]:
                        print(f"  start {start} opening {opening}: the field never held the keyboard", flush=True)
                        desktop.chord("Escape")
                        continue
                    elapsed = (marker[0] - sent_us) / 1000.0
                    (first_ms if opening == 0 else later_ms).append(elapsed)
                    with markers.lock:
                        requested = markers.requested[-1] if markers.requested else None
                    if requested is not None and requested >= sent_us:
                        (first_window_ms if opening == 0 else later_window_ms).append((marker[0] - requested) / 1000.0)
                    if not options.type_at_once:
                        desktop.type_text(word)
                    desktop.chord("Control_L", "Return")
                    stashed = wait_for(lambda: items()[-1] if len(items()) > before_items else None, 5) or ""
                    if not stashed:
                        desktop.chord("Escape")  # nothing reached the field: the panel is still open
                    # On Wayland the keys typed before the panel holds the keyboard go to the
                    # window that had it; those after reach the field, so the stash is the word's end.
                    reached = len(stashed) if word.endswith(stashed) else 0
                    lost += len(word) - reached
                    leaked += len(recorder_text()) - len(before_leak)
                    if wait_for(lambda: desktop.focused_title() == RECORDER, 5):
                        returned += 1
                    time.sleep(0.3)
            finally:
                stop(app)
        if recorder is not None:
            stop(recorder)

    print(f"capture hand-off on GNOME Shell 43 (Wayland), trigger: {options.trigger}; "
          f"{'compositing off; ' if options.no_compositing else ''}"
          f"{options.starts} starts x {options.openings} openings, {options.settle:.1f} s after the first state")
    print(summary("first opening after start: trigger -> field focused and painted", first_ms))
    print(summary("later openings:            trigger -> field focused and painted", later_ms))
    print(summary("first opening after start: focus request -> field focused and painted", first_window_ms))
    print(summary("later openings:            focus request -> field focused and painted", later_window_ms))
    print(summary("start-up to the first state shown (Wayland)", startup_ms))
    typed = "straight after the trigger" if options.type_at_once else "after focus"
    print(f"  characters typed {typed} that did not reach the field: {lost} of {len(options.word) + 2} x "
          f"{openings}; leaked into the other window: {leaked}")
    print(f"  focus back in the other window after stashing: {returned} of {openings}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
