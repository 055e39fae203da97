#!/usr/bin/python3
"""Another application's window for the desktop end-to-end tests: a plain GTK
window with one text field that reports whether it has the keyboard focus and
what was typed into it. Commands, one per line on standard input; answers are
JSON lines:
  state      {"focused": bool, "text": "...", "focus_changes": N}
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="Focus probe")
window.set_default_size(420, 120)
field = Gtk.Entry()
window.add(field)
changes = [0]


def on_focus(widget, _event):
    changes[0] += 1
    return False


window.connect("focus-in-event", on_focus)
window.connect("focus-out-event", on_focus)
window.connect("destroy", Gtk.main_quit)


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    words = line.split()
    if words and words[0] == "state":
        answer({"focused": window.is_active(), "text": field.get_text(), "focus_changes": changes[0]})
    elif words:
        answer({"error": f"unknown command {words[0]}"})
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_input)
window.show_all()
answer("ready")
Gtk.main()
