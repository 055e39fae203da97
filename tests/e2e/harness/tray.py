"""The desktop's tray host, played by tray_watcher.py on the test's session bus."""
import json
import os
import subprocess

from harness.suite import check

E2E = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SYSTEM_PYTHON = "/usr/bin/python3"  # the one with PyGObject


class TrayHost:
    """Owns the StatusNotifierWatcher name, reads the item's menu and clicks it."""

    script, what = "tray_watcher.py", "the stand-in tray"

    def __init__(self, env, *args):
        self.process = subprocess.Popen([SYSTEM_PYTHON, os.path.join(E2E, self.script), *args], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        check(self.process.stdout.readline().strip() == '"ready"', f"{self.what} owns its bus name")

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def entries(self):
        """label -> entry, submenus' entries included."""
        found = {}

        def walk(node):
            for child in node["children"]:
                if child["label"]:
                    found[child["label"]] = child
                walk(child)
        walk(self.ask("layout"))
        return found

    def click(self, label):
        check(self.ask(f"click {self.entries()[label]['id']}") == "ok", f"clicked {label}")

    def close(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait(timeout=5)
