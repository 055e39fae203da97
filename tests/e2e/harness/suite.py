"""A suite's cases, how they are chosen by name and run, and the checks they make."""
import time
import traceback


class Check(Exception):
    """A check that did not hold: the case's failure, told without a traceback."""


class Skip(Exception):
    """The case cannot run on this machine; the reason says why."""


def check(condition, message):
    if not condition:
        raise Check(message)


def poll(probe, timeout, step=0.1):
    """The probe's first true value within the timeout, or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(step)


def eventually(probe, timeout=10, what="a condition", step=0.1):
    value = poll(probe, timeout, step)
    if value is None:
        raise Check(f"timed out waiting for {what}")
    return value


# Every case of every module imported, in the order they were made.
CASES = []


def case(function):
    """Makes a function one of its module's cases."""
    CASES.append(function)
    return function


def cases_in(module):
    """The cases a module made, in the order it made them (not those it imports)."""
    return [function for function in CASES if function.__module__ == module.__name__]


class Suite:
    """Runs the chosen cases one after another; a case's fault, whatever it is,
    is its own failure and the next case still runs."""

    def __init__(self, names=(), passed_mark="ok   ", failed_mark="FAIL "):
        self.names = set(names)
        self.passed_mark, self.failed_mark = passed_mark, failed_mark
        self.passed = self.failed = self.skipped = 0

    def chosen(self, cases):
        return [c for c in cases if not self.names or c.__name__ in self.names]

    def run(self, cases, context, on_failure=lambda case, error: ""):
        """on_failure(case, error) tidies up after a failed case and gives what
        its line adds (where the screenshot went)."""
        for case in self.chosen(cases):
            started = time.monotonic()
            try:
                case(context)
            except Skip as reason:
                self.skipped += 1
                print(f"SKIP {case.__name__}: {reason}", flush=True)
            except Exception as error:  # every fault of a case is its failure, not the run's
                self.failed += 1
                print(f"{self.failed_mark} {case.__name__}: {error}{on_failure(case, error)}", flush=True)
                if not isinstance(error, Check):
                    traceback.print_exc()
            else:
                self.passed += 1
                print(f"{self.passed_mark} {case.__name__} ({time.monotonic() - started:.1f} s)", flush=True)

    def summary(self):
        return f"{self.passed} passed, {self.failed} failed" + (f", {self.skipped} skipped" if self.skipped else "")
