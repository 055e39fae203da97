"""What a start of `brenlo` costs when Brenlo already runs: the wall time of
`brenlo call get_state`, `brenlo capture` and `brenlo` (each handed over to
the running app and answered), beside a bare `gdbus call` that pings the same
app and `brenlo --version`, which asks nothing of it. Runs on a private X
desktop with its own session bus; the kinds are interleaved so that none
always meets a warmer or busier machine.
"""
import argparse
import os
import statistics
import subprocess
import time

from runs import DataFolder, stop
from desktop import Desktop  # noqa: E402  (on the path runs sets)

APP_ID = "app.brenlo"


def app_on_bus(env):
    answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", APP_ID],
                            env=env, capture_output=True, text=True)
    return "true" in answer.stdout


def timed(command, env):
    started = time.perf_counter()
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = (time.perf_counter() - started) * 1000
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} exited {done.returncode}: {done.stderr[-300:]!r}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=40)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    kinds = {
        "gdbus call (Ping to the app)": ["gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                                         "/app/brenlo", "--method", "org.freedesktop.DBus.Peer.Ping"],
        "brenlo call get_state": [binary, "call", "get_state"],
        "brenlo capture": [binary, "capture"],
        "brenlo (shows the window)": [binary],
        "brenlo --version": [binary, "--version"],
    }
    times = {kind: [] for kind in kinds}
    with Desktop() as desktop:
        data = DataFolder(desktop.env, prefix="brenlo-bench-")
        env = data.env
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while not app_on_bus(env):
                if time.monotonic() > deadline or app.poll() is not None:
                    raise RuntimeError("the app did not come up")
                time.sleep(0.05)
            time.sleep(2)  # past the first page's load
            for _ in range(options.runs):
                for kind, command in kinds.items():
                    times[kind].append(timed(command, env))
        finally:
            stop(app)
            data.remove()
    ping = statistics.median(times["gdbus call (Ping to the app)"])
    print(f"wall time with Brenlo running, {options.runs} runs each (median / 90th percentile / worst):")
    for kind, values in times.items():
        values.sort()
        p90 = values[min(len(values) - 1, int(len(values) * 0.9))]
        print(f"  {kind:30} {statistics.median(values):6.1f} / {p90:6.1f} / {values[-1]:6.1f} ms"
              f"   {statistics.median(values) / ping:4.1f}x the ping")
    print("goal: brenlo call and brenlo capture at most 2x the ping")


if __name__ == "__main__":
    main()
