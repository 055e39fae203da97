"""What a running focus timer costs the computer: the CPU share and the
wake-ups of all of Brenlo's processes (the app, its WebKit web and network
processes), beside a bare WebKitGTK window idling in the same run, on a
private X desktop.

Each state is held for a while, then measured over a window of its own: the
user and system time of every process (from /proc/PID/stat, threads
included) gives the share of one core, and the voluntary and involuntary
context switches of every thread (from /proc/PID/task/*/status) the
wake-ups a second. States:
  idle        the main window shown, the Box, no task
  timer 25    a 25-minute timer running, the Now view shown
  timer 1     a 1-minute timer running, the Now view shown
  hidden      the 25-minute timer running, the main window closed (hidden)
  bare        bench_bare_webview, idle
  bare ring   bench_bare_webview showing a ring and a countdown of the same
              size, changed once a second with no transition: what the
              web view itself costs for the least a timer must redraw

The timer is started with the app's own command line, `brenlo call`, which
reaches the running app; the main window is closed with the window
manager's Close (Alt+F4), as a person would. --threads prints, for each
state, the busiest threads of each process.

--shots DIR also saves pictures of the ring mid-session (a 1-minute timer
25 s in, a 25-minute timer 12.5 minutes in), light and dark, from stores
prepared with those start times.
"""
import argparse
import json
import os
import subprocess
import time

from runs import data_folder, said_after, started
from desktop import Desktop  # noqa: E402  (on the path runs sets)
from startup import descendants, name_of

TICK = os.sysconf("SC_CLK_TCK")


def thread_figures(pid):
    """(name, ticks, switches) of every thread of a process."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                head, tail = f.read().rsplit(")", 1)
            fields = tail.split()
            ticks = int(fields[11]) + int(fields[12])
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            found[int(tid)] = (head.split("(", 1)[1], ticks, switches)
        except OSError:
            pass
    return found


def snapshot(root):
    """Every thread of the process and its descendants: {(pid, tid): (process, thread, ticks, switches)}."""
    found = {}
    for pid in descendants(root):
        process = name_of(pid)
        for tid, (thread, ticks, switches) in thread_figures(pid).items():
            found[(pid, tid)] = (process, thread, ticks, switches)
    return found


def measure(root, seconds):
    """CPU share (% of a core), wake-ups a second, and the per-thread figures
    of the process tree over `seconds`. A thread that ends meanwhile is not
    counted; one that starts counts from zero."""
    before = snapshot(root)
    started_at = time.monotonic()
    time.sleep(seconds)
    after = snapshot(root)
    elapsed = time.monotonic() - started_at
    rows = []
    for key, (process, thread, ticks, switches) in after.items():
        _, _, ticks0, switches0 = before.get(key, (process, thread, 0, 0))
        rows.append((process, thread, key[1], (ticks - ticks0) / TICK / elapsed * 100, (switches - switches0) / elapsed))
    return sum(r[3] for r in rows), sum(r[4] for r in rows), rows


def report(label, figures, threads):
    cpu, wakeups, rows = figures
    print(f"  {label:<34} {cpu:6.2f} % of a core  {wakeups:7.1f} wake-ups/s", flush=True)
    by_process = {}
    for process, _, _, share, switches in rows:
        total = by_process.setdefault(process, [0.0, 0.0])
        total[0] += share
        total[1] += switches
    print("      " + ", ".join(f"{p} {c:.2f} % {s:.1f}/s" for p, (c, s) in sorted(by_process.items())), flush=True)
    if threads:
        for process, thread, tid, share, switches in sorted(rows, key=lambda r: -r[4])[:8]:
            if share or switches:
                print(f"        {process:<18} {thread:<18} {tid:>7} {share:5.2f} % {switches:6.1f}/s")


def call(app, env, *args):
    result = subprocess.run([app, "call", *args], env=env, capture_output=True, timeout=30)
    if result.returncode != 0:
        raise RuntimeError(f"brenlo call {' '.join(args)}: {result.returncode} {result.stderr!r}")


def main_window(desktop):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        windows = desktop.windows_named("Brenlo")
        if windows:
            return windows[0]
        time.sleep(0.05)
    raise RuntimeError("no main window")


def close_window(desktop, window):
    desktop.run("xdotool", "windowactivate", "--sync", str(window))
    desktop.run("xdotool", "key", "--clearmodifiers", "alt+F4")  # openbox's Close
    desktop.wait_for(lambda: desktop.map_state(window) == "IsUnMapped", what="the main window to hide")


# A ring and a countdown as the Now view draws them, moved on once a second.
TICKING_PAGE = """<!doctype html><title>bare</title>
<style>body{font:600 38px system-ui;text-align:center} svg{display:block;margin:auto}</style>
<svg width="180" height="180" viewBox="0 0 180 180"><circle cx="90" cy="90" r="78" fill="none" stroke="#d4e9e2"
stroke-width="6"/><circle id="fill" cx="90" cy="90" r="78" fill="none" stroke="#00754a" stroke-width="6"
stroke-linecap="round" stroke-dasharray="490.09" transform="rotate(-90 90 90)"/></svg><div id="time">25:00</div>
<script>
const start = Date.now();
setInterval(() => {
  const left = 1500 - (Date.now() - start) / 1000;
  fill.setAttribute("stroke-dashoffset", String(490.09 * (1 - left / 1500)));
  time.textContent = Math.floor(left / 60) + ":" + String(Math.floor(left % 60)).padStart(2, "0");
}, 1000);
</script>"""


def energy(desktop, app, bare, seconds, settle, threads):
    print(f"CPU and wake-ups of all the program's processes, {seconds:g} s each after {settle:g} s:", flush=True)
    with data_folder(desktop.env) as data:
        page = os.path.join(data.data_home, "ticking.html")
        with open(page, "w") as f:
            f.write(TICKING_PAGE)
        for label, command in (("bare WebKitGTK window, idle", [bare]),
                               ("bare window, ring redrawn each second", [bare, page])):
            with started(command, data.env) as process:
                said_after(process, "brenlo-ready", time.monotonic(), 30)
                time.sleep(settle)
                report(label, measure(process.pid, seconds), threads)
    with data_folder(desktop.env, {"state": {"currentTask": None, "laterItems": [], "doneTasks": []}}) as data:
        env = dict(data.env, BRENLO_READY_COMMAND="get_state")
        with started([app], env) as process:
            said_after(process, "brenlo-ready", time.monotonic(), 30)
            window = main_window(desktop)
            time.sleep(settle)
            report("idle, main window shown", measure(process.pid, seconds), threads)
            call(app, env, "set_current_task", '{"title":"Write the headings"}')
            for minutes in (25, 1):
                call(app, env, "start_task_timer", json.dumps({"minutes": minutes}))
                time.sleep(settle)
                report(f"{minutes}-minute timer, Now view shown", measure(process.pid, seconds), threads)
            call(app, env, "start_task_timer", '{"minutes":25}')
            close_window(desktop, window)
            time.sleep(settle)
            report("25-minute timer, window hidden", measure(process.pid, seconds), threads)


def stamp(seconds_ago):
    return time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime(time.time() - seconds_ago))


def shots(desktop, app, folder):
    os.makedirs(folder, exist_ok=True)
    for theme in ("light", "dark"):
        for minutes, into in ((1, 25), (25, 750)):
            task = {"id": "00000000-0000-4000-8000-000000000001", "title": "Write the headings",
                    "status": "active", "createdAt": stamp(into + 5), "fromLater": False,
                    "timerMinutes": minutes, "timerStartedAt": stamp(into)}
            store = {"state": {"currentTask": task, "laterItems": [], "doneTasks": []}, "theme": theme}
            with data_folder(desktop.env, store) as data:
                env = dict(data.env, BRENLO_READY_COMMAND="get_state")
                with started([app], env) as process:
                    said_after(process, "brenlo-ready", time.monotonic(), 30)
                    window = main_window(desktop)
                    time.sleep(1.5)
                    path = os.path.join(folder, f"ring-{minutes}min-{theme}.png")
                    desktop.run("import", "-window", str(window), path)
                    print(f"  {path}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=float, default=15.0, help="length of each measuring window")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds each state is held before it is measured")
    parser.add_argument("--threads", action="store_true", help="also print the busiest threads")
    parser.add_argument("--shots", metavar="DIR", help="also save pictures of the ring mid-session here")
    options = parser.parse_args()
    app = os.path.join(options.build, "brenlo")
    bare = os.path.join(options.build, "bench_bare_webview")
    with Desktop() as desktop:
        energy(desktop, app, bare, options.seconds, options.settle, options.threads)
        if options.shots:
            print("pictures of the ring:", flush=True)
            shots(desktop, app, options.shots)


if __name__ == "__main__":
    main()
