#!/usr/bin/python3
"""A stand-in for a desktop's tray (StatusNotifierWatcher) on the session bus,
for the end-to-end tests: it takes the program's tray item when it registers,
reads the item and its menu (com.canonical.dbusmenu) and clicks entries.

Runs with the system's Python, which has PyGObject (python3-gi). Commands
arrive one per line on standard input; each answer is one JSON line:
  wait            the registered item: {"bus", "path"}
  item            the item's properties: {"Id", "Title", "IconName", "Menu", ...}
  layout          the menu as a tree: {"id", "label", "type", "toggle-type", "toggle-state", "children"}
  click ID        sends the "clicked" event to the menu entry with that id
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>""").interfaces[0]

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = []      # (bus name, object path)
waiting = []    # answers owed to "wait"
loop = GLib.MainLoop()


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def on_method(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        service = parameters.unpack()[0]
        # Items register with their object path (sender implied) or a bus name.
        item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append(item)
        connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                               GLib.Variant("(s)", (item[0] + item[1],)))
        while waiting:
            waiting.pop(0)
            answer({"bus": item[0], "path": item[1]})
    invocation.return_value(None)


def on_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [b + p for b, p in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def call(name, path, interface, method, args, reply_type):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def item_properties():
    name, path = items[-1]
    (props,) = call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
    return props


def tree(node):
    node_id, props, children = node
    entry = {"id": node_id, "label": props.get("label", ""), "type": props.get("type", "standard"),
             "toggle-type": props.get("toggle-type", ""), "toggle-state": props.get("toggle-state", -1),
             "enabled": props.get("enabled", True), "visible": props.get("visible", True),
             "children": [tree(child) for child in children]}
    return entry


def command(line):
    words = line.split()
    if not words:
        return
    try:
        if words[0] == "wait":
            if items:
                answer({"bus": items[-1][0], "path": items[-1][1]})
            else:
                waiting.append(True)
        elif words[0] == "item":
            answer(item_properties())
        elif words[0] == "layout":
            menu = item_properties()["Menu"]
            revision, layout = call(items[-1][0], menu, "com.canonical.dbusmenu", "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
            answer(tree(layout))
        elif words[0] == "click":
            menu = item_properties()["Menu"]
            call(items[-1][0], menu, "com.canonical.dbusmenu", "Event",
                 GLib.Variant("(isvu)", (int(words[1]), "clicked", GLib.Variant("i", 0), 0)), "()")
            answer("ok")
        else:
            answer({"error": f"unknown command {words[0]}"})
    except GLib.Error as error:
        answer({"error": error.message})


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    command(line)
    return True


def on_name_acquired(connection, name):
    answer("ready")


bus.register_object("/StatusNotifierWatcher", INTERFACE, on_method, on_property, None)
Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, on_name_acquired, None)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_input)
loop.run()
