"""Brenlo as a test runs it: a data folder of its own, the program driven
through WebDriver, and the processes it leaves to be waited for."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from harness.suite import eventually
from webdriver import Driver


def timestamp(offset_seconds=0):
    return time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime(time.time() + offset_seconds))


def app_pids(binary):
    """The processes running this build: `brenlo` becomes the desktop program
    beside it when it starts the app."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.realpath(f"/proc/{entry}/exe") in (binary, binary + "-app"):
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def stop(process, timeout=10):
    """Ends a process started by a test, by force if it does not end when asked."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=5)


class Context:
    """What every case of a suite gets: the program, the desktop, where pictures go."""

    def __init__(self, binary, desktop, out_dir):
        self.binary, self.desktop, self.out_dir = binary, desktop, out_dir

    def app_pids(self):
        return app_pids(self.binary)

    def wait_until_gone(self):
        deadline = time.monotonic() + 5
        while self.app_pids() and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid in self.app_pids():
            os.kill(pid, signal.SIGKILL)
        # The application id must be free before the next case starts one.
        time.sleep(0.2)


class DataFolder:
    """A data folder of Brenlo's own ($XDG_DATA_HOME), optionally with a store
    prepared in it, and the environment that points the program there."""

    def __init__(self, base_env, store=None, folder=None, prefix="brenlo-e2e-"):
        self.data_home = tempfile.mkdtemp(prefix=prefix, dir=folder)
        self.store_file = os.path.join(self.data_home, "app.brenlo", "tuvio.json")
        if store is not None:
            os.makedirs(os.path.dirname(self.store_file))
            with open(self.store_file, "w") as f:
                json.dump(store, f)
        self.env = dict(base_env, XDG_DATA_HOME=self.data_home)

    def store(self):
        with open(self.store_file) as f:
            return json.load(f)

    def later_texts(self):
        """The Box as stored, or nothing while the file is missing or being replaced."""
        try:
            return [item["text"] for item in self.store()["state"]["laterItems"]]
        except (OSError, ValueError, KeyError):
            return []

    def remove(self):
        shutil.rmtree(self.data_home, ignore_errors=True)


class App(DataFolder):
    """One run of the program with its own data folder, driven by WebDriver."""

    def __init__(self, context, store=None, folder=None, prefix="brenlo-e2e-"):
        super().__init__(context.desktop.env, store, folder, prefix)
        self.context = context
        self.driver = None

    def __enter__(self):
        self.driver = Driver(self.context.binary, ["--automation"], self.env)
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.driver:
            self.driver.close()
        self.context.wait_until_gone()
        self.remove()

    def pids(self):
        return self.context.app_pids()

    def run(self, *args, env=None, text=False):
        return subprocess.run([self.context.binary, *args], env=env or self.env, capture_output=True,
                              timeout=30, text=text)

    def main_page(self, showing="Box"):
        """The driver on the main window's page, once the page shows `showing`."""
        self.driver.switch_to_label("main")
        self.driver.wait_text(showing)
        return self.driver

    def main_window(self):
        return eventually(lambda: next(iter(self.context.desktop.windows_named("Brenlo")), None),
                          what="the main window")

    def call_page(self, cmd, args=None):
        """Calls the bridge from the current page: ["ok", value] or ["err", message]."""
        return self.driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.webkit.messageHandlers.brenlo.postMessage({cmd: arguments[0], args: arguments[1]})"
            ".then(v => done(['ok', typeof v === 'string' ? JSON.parse(v) : v]), e => done(['err', String(e && e.message)]));",
            cmd, args or {})
