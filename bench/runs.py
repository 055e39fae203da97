"""What the benchmarks share with each other and with the end-to-end tests:
the private desktops (tests/e2e), Brenlo started with a data folder of its own
and a Box prepared in it, its ready line waited for, and stopped again."""
import contextlib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import DataFolder, poll, stop  # noqa: E402

__all__ = ["DataFolder", "box_store", "data_folder", "poll", "said_after", "started", "stop"]


def box_store(texts, first_id=0):
    """A store whose Box holds these thoughts, none begun and none done."""
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime())
    items = [{"id": f"00000000-0000-4000-8000-{i:012d}", "text": text, "status": "pending", "createdAt": stamp}
             for i, text in enumerate(texts, first_id)]
    return {"state": {"currentTask": None, "laterItems": items, "doneTasks": []}}


@contextlib.contextmanager
def data_folder(env, store=None):
    """A data folder for one start, removed after it."""
    folder = DataFolder(env, store, prefix="brenlo-bench-")
    try:
        yield folder
    finally:
        folder.remove()


@contextlib.contextmanager
def started(command, env):
    """A start of the program with its standard error to read, stopped on the
    way out, and its application id free again for the next start."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        yield process
    finally:
        stop(process)
        time.sleep(0.3)


def said_after(process, wanted, started_at, timeout):
    """Seconds from started_at until the program says `wanted` on its standard error."""
    while True:
        line = process.stderr.readline()
        if not line:
            raise RuntimeError(f"{process.args[0]} ended before it said {wanted}")
        if line.strip() == wanted:
            return time.monotonic() - started_at
        if time.monotonic() - started_at > timeout:
            raise RuntimeError(f"{process.args[0]} did not say {wanted} within {timeout} s")
