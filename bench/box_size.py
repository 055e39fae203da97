"""How the size of the Box weighs on the real app, on a private X desktop.

For each Box (5, 1,000 and 5,000 thoughts of 60 characters, and 100 thoughts
of 10,000 characters) the store file is written before the start, and the app
starts with the Box selected. Two figures per start:

  start   from just before the process is started to "brenlo-ready": the
          page's first get_state has been answered, the page has drawn its
          frame from it and two animation frames have passed;
  stash   from just before `brenlo call add_later_item` is started to
          "brenlo-painted": the main window's page added a node holding the
          new thought's text and two animation frames have passed since.

The sizes take turns within each round, in an order that rotates from round to
round, so that no size always runs on a warmer or a busier machine; the goal is
read against the 5-thought figures of the same run.
"""
import argparse
import json
import statistics
import subprocess
import time

from runs import box_store, data_folder, said_after, started
from desktop import Desktop  # noqa: E402  (on the path runs sets)

WORDS = ("call bank about card buy stamps look up train times friday book dentist reply anna "
         "water plants renew passport fix the bike light ask about the lease").split()

BOXES = [("5 x 60", 5, 60), ("1,000 x 60", 1000, 60), ("5,000 x 60", 5000, 60), ("100 x 10,000", 100, 10000)]


def thought(index, length):
    words, size, n = [], 0, index
    while size < length:
        word = WORDS[n % len(WORDS)]
        n = n * 7 + 3
        words.append(word)
        size += len(word) + 1
    return f"{index:05d} {' '.join(words)}"[:length]


def one_start(binary, env, probe, settle, timeout=60):
    start_at = time.monotonic()
    with started([binary], env) as process:
        start = said_after(process, "brenlo-ready", start_at, timeout)
        time.sleep(settle)
        stashed = time.monotonic()
        call = subprocess.Popen([binary, "call", "add_later_item", json.dumps({"text": probe})], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stash = said_after(process, "brenlo-painted", stashed, timeout)
        call.wait(timeout=timeout)
        return start, stash


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=1.5, help="seconds between the first state and the stash")
    options = parser.parse_args()

    results = {name: [] for name, _, _ in BOXES}
    with Desktop() as desktop:
        for run in range(options.runs):
            order = BOXES[run % len(BOXES):] + BOXES[:run % len(BOXES)]
            for name, count, length in order:
                with data_folder(desktop.env, box_store(thought(i, length) for i in range(count))) as data:
                    probe = f"Stashed while benchmarking, round {run} of {name}"
                    env = dict(data.env, BRENLO_READY_COMMAND="get_state", BRENLO_PAINT_PROBE=probe)
                    results[name].append(one_start(options.binary, env, probe, options.settle))

    def medians(name):
        rows = results[name]
        return statistics.median(r[0] * 1000 for r in rows), statistics.median(r[1] * 1000 for r in rows)

    base_start, base_stash = medians(BOXES[0][0])
    print(f"Box size, the Box selected, medians of {options.runs} fresh starts (ratio to 5 thoughts; goal <= 1.15):")
    print(f"  {'thoughts x characters':<22} {'start to first state shown':>28}   {'add_later_item to row painted':>31}")
    for name, _, _ in BOXES:
        start, stash = medians(name)
        print(f"  {name:<22} {start:12.0f} ms ({start / base_start:4.2f}x)        "
              f"{stash:12.0f} ms ({stash / base_stash:4.2f}x)")
    print("  every start (start ms / stash ms): " + "; ".join(
        f"{name}: " + ", ".join(f"{a * 1000:.0f}/{b * 1000:.0f}" for a, b in results[name]) for name, _, _ in BOXES))


if __name__ == "__main__":
    main()
