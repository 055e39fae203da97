"""Another application for the end-to-end tests on a real desktop: one window
with a text field that writes every change of its keyboard focus ("in",
"out") and every text it receives to a log file, one line each, flushed at
once. A thought that leaks out of the capture window lands here.
  python3 focus_recorder.py LOG-FILE [TITLE] [--maximize]"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    log = open(sys.argv[1], "a", buffering=1)
    title = sys.argv[2] if len(sys.argv) > 2 else "Focus recorder"
    maximize = "--maximize" in sys.argv[3:]
    window = Gtk.Window(title=title)
    window.set_default_size(500, 200)
    entry = Gtk.Entry()
    window.add(entry)
    window.connect("focus-in-event", lambda *_: log.write("in\n") and False)
    window.connect("focus-out-event", lambda *_: log.write("out\n") and False)
    entry.connect("changed", lambda e: log.write(f"text {e.get_text()}\n"))
    window.connect("destroy", Gtk.main_quit)
    if maximize:
        window.maximize()
    window.show_all()
    log.write("shown\n")
    Gtk.main()


if __name__ == "__main__":
    main()
