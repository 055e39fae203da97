"""End-to-end: the main window as assistive technology reads it, over the
desktop's accessibility bus (AT-SPI): the tabs and the selected one, each
thought of a Box of thousands with its place in the list, the feedback sheet
as a modal dialog, and the timer by its name.

run_e2e.py runs it with the other end-to-end tests.
"""
import json
import os
import subprocess

from harness import App, case, check, eventually, timestamp

HERE = os.path.dirname(os.path.abspath(__file__))
# python3-gi belongs to the system's interpreter, which may not be the one running the tests.
DEBIAN_PYTHON = "/usr/bin/python3"


def accessible_tree(app):
    """The program's accessible tree as read by a separate AT-SPI client, or None."""
    try:
        read = subprocess.run([DEBIAN_PYTHON, os.path.join(HERE, "atspi_tree.py"), "brenlo"], env=app.env,
                              capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    try:
        tree = json.loads(read.stdout)
    except ValueError:
        return None
    return None if "error" in tree else tree


def nodes(tree, role=None):
    if tree is None:
        return
    if role is None or tree["role"] == role:
        yield tree
    for child in tree["children"]:
        yield from nodes(child, role)


def find_in_tree(app, probe, what):
    """Reads the tree again until probe(tree) holds; the page's tree fills in as it is drawn."""
    last = {}

    def attempt():
        last["tree"] = accessible_tree(app)
        return probe(last["tree"]) if last["tree"] is not None else None

    try:
        return eventually(attempt, timeout=30, what=what)
    except Exception:
        roles = sorted({(n["role"], n["name"]) for n in nodes(last.get("tree"))})
        print(f"  accessible roles and names read: {roles}", flush=True)
        raise


@case
def the_main_window_reads_right_over_the_accessibility_bus(context):
    # A Box of thousands, the newest thought on top.
    thoughts = [{"id": f"00000000-0000-4000-8000-{n:012d}", "text": f"Thought {n}", "status": "pending",
                 "createdAt": timestamp(-7200)} for n in range(3000)]
    store = {"state": {"currentTask": None, "doneTasks": [], "laterItems": thoughts + [
        {"id": "6f1c1b3e-5b1a-4c44-9a39-1f0d1e6f0a11", "text": "Water the ferns", "status": "pending",
         "createdAt": timestamp(-600)}]}}
    app = App(context, store)
    # The desktop harness keeps the bridge off for speed; this test needs it.
    app.env.pop("NO_AT_BRIDGE", None)
    # The test's session bus starts no services: the accessibility bus is started here.
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher"], env=app.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        eventually(lambda: b"true" in context.desktop.run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus").stdout, what="the accessibility bus")
        read_the_tree(context, app)
    finally:
        launcher.terminate()
        launcher.wait(timeout=5)


def read_the_tree(context, app):
    with app:
        driver = app.main_page("Water the ferns")

        def tabs(tree):
            lists = [n for n in nodes(tree, "page tab list")]
            found = [t for n in lists for t in nodes(n, "page tab")]
            return found if [t["name"] for t in found] == ["Box", "Now", "Done"] else None

        found = find_in_tree(app, tabs, "the tab list with Box, Now and Done")
        selected = [t["name"] for t in found if "selected" in t["states"]]
        check(selected == ["Box"], f"Box is the selected tab: {selected}")

        # No tray host runs here: the tray's menu is behind a named button in the title bar.
        menu = find_in_tree(app, lambda tree: next(
            (n for n in nodes(tree) if n["name"] == "Main Menu" and "showing" in n["states"]), None),
            "the title bar's menu button, named")
        check(menu["role"] in ("toggle button", "push button"), f"a button: {menu['role']}")

        # The Box keeps only the thoughts near the view in the page; each says
        # where it stands in the whole list.
        def places(tree):
            items = [n["attributes"] for n in nodes(tree, "list item") if "setsize" in n["attributes"]]
            return items if len(items) > 5 else None

        found = find_in_tree(app, places, "the Box's thoughts with their places in the list")
        read = [(int(a["posinset"]), int(a["setsize"])) for a in found]
        check(len(read) < 80, f"only the thoughts near the view are in the page: {len(read)}")
        check({size for _, size in read} == {3001}, f"every thought tells the size of the Box: {read}")
        check(read[0] == (1, 3001) and read[-1] == (3001, 3001), f"the first and the last thought: {read}")
        check([at for at, _ in read[:-1]] == list(range(1, len(read))), f"the thoughts in view, in order: {read}")

        driver.click(driver.find_by_text("button.appfoot__btn", "Send feedback"))
        driver.wait_find("textarea.sheet__input")
        dialog = find_in_tree(app, lambda tree: next(
            (n for n in nodes(tree, "dialog") if n["name"] == "Send feedback"), None), "the feedback dialog")
        check("modal" in dialog["states"], f"the dialog is modal: {dialog['states']}")
        fields = [n["name"] for n in nodes(dialog) if n["role"] in ("entry", "text") and "editable" in n["states"]]
        check("Your feedback" in fields, f"the note field is named: {fields}")
        # This app has no feedback service, so the sheet offers only "Close".
        driver.click(driver.find_by_text("button.pill", "Close"))

        for call, args in [("set_current_task", {"title": "Write the intro"}), ("start_task_timer", {"minutes": 25})]:
            done = app.run("call", call, json.dumps(args))
            check(done.returncode == 0, f"{call}: {done.returncode} {done.stderr!r}")
        driver.wait_find(".ring")
        timer = find_in_tree(app, lambda tree: next(
            (n for n in nodes(tree, "timer") if n["name"] == "Time remaining"), None), "the timer named Time remaining")
        check(timer is not None, "the timer")
        context.desktop.screenshot(os.path.join(context.out_dir, "a11y-focus-mode.png"))
