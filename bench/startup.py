"""Start-up time and idle memory of Brenlo beside a bare WebKitGTK window,
measured in the same run on a private X desktop.

Start-up: from just before the process is started to the moment it reports
"brenlo-ready" on standard error. The app does so once the page's first
get_state has been answered, the page has drawn its frame from it and two
animation frames have passed since (the first state is on screen); the bare
window once its trivial page has loaded and two animation frames have passed.

CPU time: at that moment, the user and system time each process has used
so far (the app or the bare window, its web and network processes). On a
machine busy with other work the wall time stretches with the load, and
differently from one start to the next; the CPU time a start costs changes
far less, and shows which process the difference lies in.

Memory: after the start, the process idles a few seconds; then the PSS of
the process and every process it started (web and network processes) is
summed from /proc/PID/smaps_rollup. PSS divides each shared page among the
processes mapping it, so other WebKit programs running meanwhile (a test
suite) lower both figures, and not always alike; the private dirty pages
(the processes' own heaps and the libraries' relocated data) and the RSS are
summed too, as figures other programs leave alone.
"""
import argparse
import os
import statistics
import time

from runs import box_store, data_folder, said_after, started
from desktop import Desktop  # noqa: E402  (on the path runs sets)


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def rollup_kib(pid, fields=("Pss", "Private_Dirty", "Rss")):
    found = dict.fromkeys(fields, 0)
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in found:
                    found[name] = int(rest.split()[0])
    except OSError:
        pass
    return found


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def cpu_ms(pid):
    """The CPU time a process has used so far (user and system), in ms."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def one_run(command, env, idle_seconds, timeout=30):
    with started(command, env) as process:
        ready = said_after(process, "brenlo-ready", time.monotonic(), timeout)
        # What the start cost in CPU, per process: unlike the wall time, other
        # programs running meanwhile leave it nearly alone.
        cpu = {}
        for pid in descendants(process.pid):
            cpu[name_of(pid)] = cpu.get(name_of(pid), 0.0) + cpu_ms(pid)
        time.sleep(idle_seconds)
        pids = descendants(process.pid)
        parts, others = {}, {"Private_Dirty": 0, "Rss": 0}
        for pid in pids:
            figures = rollup_kib(pid)
            parts[name_of(pid)] = parts.get(name_of(pid), 0) + figures["Pss"]
            for field in others:
                others[field] += figures[field]
        return ready, sum(parts.values()), parts, others, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle", type=float, default=3.0, help="seconds of idling before memory is read")
    options = parser.parse_args()
    app = os.path.join(options.build, "brenlo")
    bare = os.path.join(options.build, "bench_bare_webview")

    results = {"app": [], "bare": []}
    with Desktop() as desktop:
        for run in range(options.runs):
            # Alternate the order so neither side always runs on a warmer machine.
            order = ["app", "bare"] if run % 2 == 0 else ["bare", "app"]
            for which in order:
                if which == "app":
                    with data_folder(desktop.env, box_store((f"Thought {i}" for i in range(1, 6)), 1)) as data:
                        env = dict(data.env, BRENLO_READY_COMMAND="get_state")
                        results["app"].append(one_run([app], env, options.idle))
                else:
                    with data_folder(desktop.env) as data:
                        results["bare"].append(one_run([bare], data.env, options.idle))

    def figures(rows):
        times = [r[0] * 1000 for r in rows]
        memory = [r[1] / 1024 for r in rows]
        return statistics.median(times), min(times), statistics.median(memory)

    app_time, app_best, app_mem = figures(results["app"])
    bare_time, bare_best, bare_mem = figures(results["bare"])
    print(f"start-up to first state shown, {options.runs} fresh starts each (median / best):")
    print(f"  brenlo (main + capture windows)  {app_time:7.0f} ms / {app_best:5.0f} ms")
    print(f"  bare WebKitGTK window            {bare_time:7.0f} ms / {bare_best:5.0f} ms")
    print(f"  ratio {app_time / bare_time:.2f}  (goal: at most 1.20)")
    print("CPU time of the process and its helpers up to the first state shown (median; steadier than the"
          " wall time on a busy machine):")
    for which, label in (("app", "brenlo"), ("bare", "bare WebKitGTK window")):
        names = sorted({name for r in results[which] for name in r[4]})
        each = ", ".join(f"{name} {statistics.median(r[4].get(name, 0.0) for r in results[which]):.0f}" for name in names)
        total = statistics.median(sum(r[4].values()) for r in results[which])
        print(f"  {label:32s} {total:7.0f} ms  ({each})")
    app_cpu = statistics.median(sum(r[4].values()) for r in results["app"])
    bare_cpu = statistics.median(sum(r[4].values()) for r in results["bare"])
    print(f"  ratio {app_cpu / bare_cpu:.2f}")
    print(f"idle memory after {options.idle:g} s, PSS of the process and its helpers (median):")
    print(f"  brenlo                           {app_mem:7.1f} MiB  last run: "
          + ", ".join(f"{k} {v / 1024:.1f}" for k, v in sorted(results['app'][-1][2].items())))
    print(f"  bare WebKitGTK window            {bare_mem:7.1f} MiB  last run: "
          + ", ".join(f"{k} {v / 1024:.1f}" for k, v in sorted(results['bare'][-1][2].items())))
    print(f"  ratio {app_mem / bare_mem:.2f}  (goal: at most 1.00)")
    for field, label in (("Private_Dirty", "private dirty"), ("Rss", "RSS")):
        app_kib = statistics.median(r[3][field] for r in results["app"]) / 1024
        bare_kib = statistics.median(r[3][field] for r in results["bare"]) / 1024
        print(f"  {label} (median): brenlo {app_kib:.1f} MiB, bare {bare_kib:.1f} MiB, ratio {app_kib / bare_kib:.2f}")


if __name__ == "__main__":
    main()
