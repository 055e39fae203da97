"""Prints, as JSON, the accessible tree of one application as it reads over
AT-SPI: each node's role, name, states and object attributes, children in order. Run apart from
the test, so that a slow or stuck accessibility bus only costs its time-out.

    python3 atspi_tree.py APPLICATION-NAME [MAX-DEPTH]
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def node(accessible, depth, limit):
    try:
        role = accessible.get_role_name()
        name = accessible.get_name() or ""
        states = [Atspi.StateType(s).value_nick for s in accessible.get_state_set().get_states()]
        count = accessible.get_child_count()
        attributes = dict(accessible.get_attributes() or {})
    except Exception as error:  # a node that went away while read
        return {"role": "?", "name": str(error), "states": [], "attributes": {}, "children": []}
    children = []
    if depth < limit:
        for index in range(count):
            child = accessible.get_child_at_index(index)
            if child is not None:
                children.append(node(child, depth + 1, limit))
    return {"role": role, "name": name, "states": states, "attributes": attributes, "children": children}


def main():
    wanted = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    desktop = Atspi.get_desktop(0)
    apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    names = [app.get_name() for app in apps if app is not None]
    found = [app for app in apps if app is not None and (app.get_name() or "").lower() == wanted.lower()]
    if not found:
        print(json.dumps({"error": f"no application {wanted!r} among {names}"}))
        return 1
    print(json.dumps(node(found[0], 0, limit)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
