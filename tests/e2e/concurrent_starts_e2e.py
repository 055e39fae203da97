"""Starts of the real program that race `brenlo call`: the app must come up
every time, and every call must be answered, whichever starts first.

run_e2e.py runs them with the other end-to-end tests.
"""
import fcntl
import json
import os
import random
import shutil
import subprocess
import tempfile
import threading
import time

from harness import case, check, eventually

CALL_TIMEOUT = 15


def bus(*args):
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", *args], capture_output=True, timeout=10)


def name_owner_pid(name):
    answer = bus("org.freedesktop.DBus.GetConnectionUnixProcessID", name)
    if answer.returncode != 0:
        return None
    return int(answer.stdout.decode().strip("()\n ,").split()[-1])


@case
def brenlo_call_never_takes_the_app_name(context):
    """An app that starts while a call holds the application's name, even
    for the milliseconds a registration lasts, hands itself over to the call
    and fails with it. Every change of the name's owner is watched on the bus
    while calls run, with and without the app."""
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(context.desktop.env, XDG_DATA_HOME=data_home)
    record = os.path.join(data_home, "owners.txt")
    monitor = subprocess.Popen(
        ["dbus-monitor", "--session", "type='signal',member='NameOwnerChanged',arg0='app.brenlo'"],
        env=env, stdout=open(record, "w"), stderr=subprocess.DEVNULL)
    try:
        eventually(lambda: os.path.getsize(record) > 0, what="dbus-monitor to start")
        for number in range(20):
            done = subprocess.run([context.binary, "call", "add_later_item", json.dumps({"text": f"t{number}"})],
                                  env=env, capture_output=True, timeout=CALL_TIMEOUT)
            check(done.returncode == 0, f"call {number} without the app: {done.returncode} {done.stderr!r}")
        time.sleep(0.3)
        with open(record) as f:
            taken = f.read().count('string "app.brenlo"')
        check(taken == 0, f"20 calls took the application's name {taken // 2} times")
    finally:
        monitor.terminate()
        monitor.wait(timeout=5)
        shutil.rmtree(data_home, ignore_errors=True)


@case
def the_app_starts_while_brenlo_calls_run(context):
    """Each round starts the app while loops of `brenlo call get_state` run
    back to back against its data folder, until the app has taken its name on
    the bus; the app must come up every time and every call must be answered.
    No call is refused for the store being held: one that meets the starting
    app's lock, or that the app takes over while another call holds it, waits
    for the holder instead."""
    rounds = int(os.environ.get("BRENLO_E2E_START_ROUNDS", "12"))
    loops = int(os.environ.get("BRENLO_E2E_START_CALLERS", "3"))
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(context.desktop.env, XDG_DATA_HOME=data_home)
    failures, calls, refused = [], [0], [0]
    try:
        for round_number in range(rounds):
            stop = threading.Event()
            results = []

            def call_loop():
                while not stop.is_set():
                    try:
                        done = subprocess.run([context.binary, "call", "get_state"], env=env, capture_output=True,
                                              timeout=CALL_TIMEOUT)
                        results.append((done.returncode, done.stdout, done.stderr))
                    except subprocess.TimeoutExpired:
                        results.append((None, b"", b"hung"))

            callers = [threading.Thread(target=call_loop) for _ in range(loops)]
            for caller in callers:
                caller.start()
            time.sleep(random.uniform(0, 0.05))
            app = subprocess.Popen([context.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 20
            outcome = None
            while outcome is None:
                if app.poll() is not None:
                    outcome = f"the app exited with {app.returncode}: {app.stderr.read()[-300:]!r}"
                elif name_owner_pid("app.brenlo") == app.pid:
                    outcome = "up"
                elif time.monotonic() > deadline:
                    outcome = "the app neither registered nor exited in 20 s"
                else:
                    time.sleep(0.02)
            stop.set()
            for caller in callers:
                caller.join()
            if app.poll() is None:
                app.terminate()
                try:
                    app.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    app.kill()
                    app.wait()
            context.wait_until_gone()
            eventually(lambda: name_owner_pid("app.brenlo") is None, what="the application's name to be free")
            calls[0] += len(results)
            if outcome != "up":
                failures.append(f"round {round_number}: {outcome}")
            for status, out, err in results:
                if status == 3:
                    refused[0] += 1
                if status != 0 or not out.startswith(b"{"):
                    failures.append(f"round {round_number}: a call exited {status}: {err[-300:]!r}")
        print(f"      {rounds} starts, {calls[0]} calls ({refused[0]} refused with status 3), "
              f"{len(failures)} failures", flush=True)
        check(not failures, f"{len(failures)} failures in {rounds} starts: {failures[:5]}")
    finally:
        shutil.rmtree(data_home, ignore_errors=True)



def call(context, env, *args):
    return subprocess.run([context.binary, "call", *args], env=env, capture_output=True, timeout=CALL_TIMEOUT)


def held_store_round(context, early):
    """One start of the app while the test holds the store's lock. early: a
    call is started first and must still be waiting when the app starts, and
    the lock is let go as soon as the app is on the bus; otherwise the lock is
    held until the app has answered a call with it held, then let go, and a
    call follows at once. Gives (what, status, stderr) of the call that
    matters, and the thoughts the app holds at the end."""
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    env = dict(context.desktop.env, XDG_DATA_HOME=data_home)
    os.makedirs(os.path.join(data_home, "app.brenlo"))
    lock = open(os.path.join(data_home, "app.brenlo", ".tuvio.json.lock"), "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    waiting, app = None, None
    try:
        if early:
            waiting = subprocess.Popen([context.binary, "call", "add_later_item", json.dumps({"text": "early"})],
                                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(0.6)
            if waiting.poll() is not None:
                return "a call before the app", waiting.returncode, waiting.stderr.read(), []
        app = subprocess.Popen([context.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        eventually(lambda: name_owner_pid("app.brenlo") == app.pid, timeout=20, what="the app to take its name")
        if not early:
            # While the lock is really held the app refuses, having done nothing.
            held = call(context, env, "get_state")
            check(held.returncode == 3, f"a call while the lock is held exits 3: {held.returncode} {held.stderr!r}")
        fcntl.flock(lock, fcntl.LOCK_UN)
        if early:
            out, err = waiting.communicate(timeout=CALL_TIMEOUT)
            what, status = "a call before the app", waiting.returncode
        else:
            done = call(context, env, "add_later_item", json.dumps({"text": "late"}))
            what, status, out, err = "a call once the lock is free", done.returncode, done.stdout, done.stderr
        check(status != 0 or b'"laterItems"' in out, f"{what} prints the state: {out!r}")
        state = json.loads(call(context, env, "get_state").stdout or b"{}")
        return what, status, err, [i["text"] for i in state.get("laterItems", [])]
    finally:
        lock.close()
        for process in (waiting, app):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        context.wait_until_gone()
        eventually(lambda: name_owner_pid("app.brenlo") is None, what="the application's name to be free")
        shutil.rmtree(data_home, ignore_errors=True)


@case
def a_call_that_meets_the_store_held_waits_for_the_app_that_holds_it(context):
    """The store held while Brenlo starts (here by the test, standing in for
    the app's own early hold or a call at login) is let go once the app is on
    the bus. A call started before the app, which finds no app and the store
    held, waits for the app and is answered by it; a call made just after the
    lock came free is answered by the app, whose store had counted as held.
    Neither is refused with status 3; a holder that never comes to the bus
    still is, once waited out."""
    rounds = int(os.environ.get("BRENLO_E2E_HELD_ROUNDS", "2"))
    outcomes = [held_store_round(context, early) for _ in range(rounds) for early in (True, False)]
    failed = [(what, status, err[-200:]) for what, status, err, _ in outcomes if status != 0]
    print(f"      {len(outcomes)} rounds, {len(failed)} calls not answered", flush=True)
    check(not failed, f"calls not answered in {len(outcomes)} rounds: {failed}")
    for what, _, _, texts in outcomes:
        check(texts in (["early"], ["late"]), f"{what}: the thought is kept: {texts}")

    # A holder that never answers on the bus is waited out for a bounded time,
    # then the call is refused, having done nothing.
    data_home = tempfile.mkdtemp(prefix="brenlo-e2e-")
    try:
        env = dict(context.desktop.env, XDG_DATA_HOME=data_home)
        os.makedirs(os.path.join(data_home, "app.brenlo"))
        with open(os.path.join(data_home, "app.brenlo", ".tuvio.json.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            held = call(context, env, "add_later_item", json.dumps({"text": "never"}))
        check(held.returncode == 3 and b"nothing was done" in held.stderr,
              f"a store held throughout: {held.returncode} {held.stderr!r}")
        check(not os.path.exists(os.path.join(data_home, "app.brenlo", "tuvio.json")), "nothing was written")
    finally:
        shutil.rmtree(data_home, ignore_errors=True)
