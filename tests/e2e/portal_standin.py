#!/usr/bin/python3
"""A stand-in for the desktop portal's global shortcuts on the session bus, for
the end-to-end tests: it owns org.freedesktop.portal.Desktop, records what the
program asks (the registry's Register, CreateSession, BindShortcuts), answers
the way xdg-desktop-portal does (a Response signal on the request object), and
fires Activated / Deactivated on command.

Runs with the system's Python, which has PyGObject (python3-gi). With --silent
it takes the calls and never answers them, like a portal that hangs.
Commands, one per line on standard input; answers are JSON lines:
  calls               what the program asked so far: [{"method", ...}]
  press ID / release ID   Activated / Deactivated for the bound shortcut ID
"""
import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
NODE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register"><arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/></method>
  </interface>
</node>""")

silent = "--silent" in sys.argv
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
calls = []
sessions = {}  # session handle -> owner's bus name
held = []      # invocations never answered (--silent)
loop = GLib.MainLoop()


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def request_path(sender, token):
    return f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"


def respond(sender, path, results):
    bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                    GLib.Variant("(ua{sv})", (0, results)))


def on_method(connection, sender, path, interface, method, parameters, invocation):
    args = parameters.unpack()
    if silent:
        calls.append({"method": method})
        held.append(invocation)
        return
    if method == "Register":
        calls.append({"method": method, "app_id": args[0]})
        invocation.return_value(None)
    elif method == "CreateSession":
        options = args[0]
        calls.append({"method": method, "options": options})
        handle = request_path(sender, options["handle_token"])
        session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
        sessions[session] = sender
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        GLib.idle_add(lambda: respond(sender, handle, {"session_handle": GLib.Variant("s", session)}))
    elif method == "BindShortcuts":
        session, shortcuts, parent, options = args
        calls.append({"method": method, "session": session, "shortcuts": shortcuts, "parent_window": parent})
        handle = request_path(sender, options["handle_token"])
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        bound = GLib.Variant("a(sa{sv})", [(sid, {"description": GLib.Variant("s", props.get("description", "")),
                                                  "trigger_description": GLib.Variant("s", "Ctrl+Shift+Space")})
                                           for sid, props in shortcuts])
        GLib.idle_add(lambda: respond(sender, handle, {"shortcuts": bound}))


def on_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


def fire(signal, shortcut_id):
    for session, owner in sessions.items():
        bus.emit_signal(owner, PATH, "org.freedesktop.portal.GlobalShortcuts", signal,
                        GLib.Variant("(osta{sv})", (session, shortcut_id, 12345, {})))
    return "ok" if sessions else {"error": "no session"}


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split()
    if words and words[0] == "calls":
        answer(calls)
    elif words and words[0] in ("press", "release"):
        answer(fire("Activated" if words[0] == "press" else "Deactivated", words[1]))
    elif words:
        answer({"error": f"unknown command {words[0]}"})
    return True


for interface in NODE.interfaces:
    bus.register_object(PATH, interface, on_method, on_property, None)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, lambda *_: answer("ready"), None)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_input)
loop.run()
