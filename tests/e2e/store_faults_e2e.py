"""Faults of the store file injected under the real, running program: its lock
held by another process at start, another program's edit while it runs, a
file that cannot be read or a special file in its place, a full disk, a
and a read-only folder.

Every case asserts that the program neither crashes nor hangs, that nothing
stored is lost (the file or a copy kept beside it holds it), and that a change
that did not reach the file is never reported as saved: the window says so,
get_save_status says so, and a `brenlo call` forwarded to the app exits 4.

run_e2e.py runs them with the other end-to-end tests.
"""
import fcntl
import glob
import json
import os
import shutil
import subprocess
import time

from harness import App, Check, case, check, eventually, timestamp

CALL_TIMEOUT = 15


def thought(text, offset=-600):
    return {"id": f"00000000-0000-4000-8000-{abs(hash(text)) % 10**12:012d}", "text": text,
            "status": "pending", "createdAt": timestamp(offset)}


def store_with(*texts, **other_keys):
    return dict({"state": {"currentTask": None, "laterItems": [thought(t) for t in texts], "doneTasks": []}},
                **other_keys)


class FaultApp(App):
    """The program with a prepared store, the fault injector preloaded, and
    helpers to change it from the page and from the command line."""

    def __init__(self, context, *texts, preload=False):
        super().__init__(context, store_with(*texts))
        self.folder = os.path.dirname(self.store_file)
        self.flag = os.path.join(self.data_home, "fault-flag")
        if preload:
            library = os.path.join(os.path.dirname(context.binary), "libenospc_preload.so")
            check(os.path.exists(library), f"the fault injector is built: {library}")
            self.env.update(LD_PRELOAD=library, BRENLO_FAULT_FLAG=self.flag, BRENLO_FAULT_FILE=self.store_file,
                            BRENLO_FULL_FLAG=self.flag + "-full")
        # Each fault found is noted and the case goes on, so that a run shows
        # every way the program fails a case, not only the first.
        self.faults = []

    def __exit__(self, *exc):
        super().__exit__(*exc)
        if exc[0] is None and self.faults:
            raise Check(f"{len(self.faults)} faults: " + " | ".join(self.faults))

    def expect(self, condition, message):
        if not condition:
            self.faults.append(message)
        return condition

    def start(self, *texts):
        self.driver.switch_to_label("main")
        for text in texts:
            self.driver.wait_text(text)

    def fault(self, word):
        """Switches the injector's fault on (EACCES, EIO, EROFS, ENOSPC) or off (None)."""
        for path in (self.flag, self.flag + "-full"):
            if os.path.exists(path):
                os.unlink(path)
        if word == "ENOSPC":
            open(self.flag + "-full", "w").close()
        elif word:
            with open(self.flag, "w") as f:
                f.write(word)

    def add_in_page(self, text):
        answer = self.call_page("add_later_item", {"text": text})
        check(answer[0] == "ok" and text in [i["text"] for i in answer[1]["laterItems"]],
              f"the page's change {text!r} is answered with its state: {answer}")

    def save_status(self):
        answer = self.call_page("get_save_status")
        self.expect(answer[0] == "ok", f"the page can ask whether changes are saved: {answer}")
        return answer[1] if answer[0] == "ok" else {}

    def wait_notice(self, shown, how):
        try:
            eventually(lambda: (self.notice() is not None) == shown, timeout=5,
                       what=f"{how}: the window's notice that changes are not being saved to "
                            + ("show" if shown else "go"))
        except Check as error:
            self.faults.append(str(error))

    def notice(self):
        return self.driver.execute(
            "const n = document.querySelector('.savenotice--on');"
            "if (!n) return null; const r = n.getBoundingClientRect();"
            "return r.width > 0 && r.height > 0 ? n.innerText : null;")

    def call(self, *args):
        try:
            return self.run("call", *args)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"brenlo call {' '.join(args)} hung") from None

    def add_by_call(self, text):
        return self.call("add_later_item", json.dumps({"text": text}))

    def expect_not_saved(self, text, how, not_in_reason=None, lock_held=False):
        """A change made while saving fails: answered, never reported as saved.
        While another process really holds the lock, a call may instead be
        refused with status 3, having done nothing. Gives whether the call's
        change was made."""
        self.add_in_page(text + " (page)")
        status = self.save_status()
        self.expect(status.get("saved") is False and status.get("reason"),
                    f"{how}: get_save_status says the change is not saved, and why: {status}")
        self.wait_notice(True, how)
        called = self.add_by_call(text + " (call)")
        if lock_held and called.returncode == 3 and b"nothing was done" in called.stderr:
            self.check_alive(how)
            return False
        self.expect(called.returncode == 4, f"{how}: a forwarded brenlo call exits 4, not {called.returncode}: "
                                            f"{called.stderr!r}")
        self.expect(text + " (call)" in called.stdout.decode(), f"{how}: the call's answer is still printed")
        self.expect(called.stderr.startswith(b"brenlo: ") and len(called.stderr) > 20,
                    f"{how}: the reason is on standard error: {called.stderr!r}")
        self.expect(not not_in_reason or not_in_reason.encode() not in called.stderr,
                    f"{how}: the reason is not {not_in_reason!r}: {called.stderr!r}")
        self.check_alive(how)
        return True

    def expect_saved(self, text, how):
        self.add_in_page(text + " (page)")
        status = self.save_status()
        self.expect(status == {"saved": True}, f"{how}: saved again: {status}")
        self.wait_notice(False, how)
        called = self.add_by_call(text + " (call)")
        self.expect(called.returncode == 0, f"{how}: brenlo call exits 0: {called.returncode} {called.stderr!r}")

    def check_alive(self, how):
        check(self.context.app_pids(), f"{how}: the program is still running")

    def pending_in_file(self):
        try:
            with open(self.store_file) as f:
                return [i["text"] for i in json.load(f)["state"]["laterItems"]]
        except (OSError, ValueError, KeyError, TypeError) as error:
            self.faults.append(f"the store file cannot be read back: {error}")
            return []

    def expect_in_file(self, texts, how):
        held = self.pending_in_file()
        missing = [t for t in texts if t not in held]
        self.expect(not missing, f"{how}: the file lacks {missing}; it holds {held}")

    def kept(self, text):
        """The thought is in the store file or in a copy kept beside it."""
        encoded = json.dumps(text).encode()
        for path in glob.glob(self.store_file + "*"):
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    if encoded in f.read():
                        return True
        return False

    def asides(self):
        return sorted(p for p in glob.glob(self.store_file + ".*") if os.path.isfile(p))

    def check_everything_kept(self, texts, how):
        lost = [t for t in texts if not self.kept(t)]
        self.expect(not lost, f"{how}: nothing is lost, yet {lost} is in no file of {os.listdir(self.folder)}")

    def check_no_temporaries(self, how):
        left = [n for n in os.listdir(self.folder) if n.startswith(".tuvio.json.") and n != ".tuvio.json.lock"]
        self.expect(not left, f"{how}: no temporary file is left behind: {left}")


def write_outside(path, content, in_place=False):
    """Another program's write: a sync tool renames a new file in, an editor
    rewrites it in place."""
    data = content if isinstance(content, bytes) else json.dumps(content, indent=2).encode()
    time.sleep(0.05)  # a coarse clock tick, so the time stamp moves as it would
    if in_place:
        with open(path, "r+b") as f:
            f.truncate(0)
            f.write(data)
    else:
        with open(path + ".sync-tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".sync-tmp", path)


# --- the lock race ---

@case
def store_fault_lock_held_while_the_app_starts(context):
    how = "while another process holds the lock"
    app = FaultApp(context, "Kept from before")
    with open(os.path.join(app.folder, ".tuvio.json.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # a brenlo call at login that holds it for a moment
        with app:
            app.start("Kept from before")
            with open(app.store_file, "rb") as f:
                before = f.read()
            call_made = app.expect_not_saved("Made while locked", how, lock_held=True)
            with open(app.store_file, "rb") as f:
                app.expect(f.read() == before, f"{how}: nothing is written without the lock")
            fcntl.flock(lock, fcntl.LOCK_UN)
            app.expect_saved("Made once free", "once the lock is free")
            app.expect_in_file(["Kept from before", "Made while locked (page)", "Made once free (page)",
                                "Made once free (call)"] + (["Made while locked (call)"] if call_made else []),
                               "once the lock is free")


# --- another program's edit while the app runs ---

def holds_outside_version(path):
    with open(path, "rb") as f:
        data = f.read()
    return b"Written outside" in data and b"syncTool" in data


def outside_edit(context, in_place):
    how = "after an edit in place" if in_place else "after a file renamed in by another program"
    with FaultApp(context, "Kept from before") as app:
        app.start("Kept from before")
        app.add_in_page("Made in the app")
        outside = store_with("Kept from before", "Made in the app", "Written outside", syncTool={"revision": 7})
        write_outside(app.store_file, outside, in_place)
        app.add_in_page("Made after the outside edit")
        called = app.add_by_call("Called after the outside edit")
        app.expect(called.returncode == 0, f"{how}: the call is saved: {called.returncode} {called.stderr!r}")
        app.expect_in_file(["Kept from before", "Made in the app", "Made after the outside edit",
                            "Called after the outside edit"], how)
        taken_in = holds_outside_version(app.store_file) and "Written outside" in app.pending_in_file()
        app.expect(taken_in or any(holds_outside_version(p) for p in app.asides()),
                   f"{how}: the outside version is taken in or kept aside: {app.pending_in_file()}, {app.asides()}")
        app.check_alive(how)


@case
def store_fault_outside_edit_renamed_in_while_the_app_runs(context):
    outside_edit(context, in_place=False)


@case
def store_fault_outside_edit_in_place_while_the_app_runs(context):
    outside_edit(context, in_place=True)


def outside_unreadable(context, content, how):
    with FaultApp(context, "Kept from before") as app:
        app.start("Kept from before")
        write_outside(app.store_file, content)
        app.add_in_page("Made after the outside edit")
        app.check_alive(how)
        kept_aside = [p for p in app.asides() if open(p, "rb").read() == content]
        app.expect(kept_aside, f"{how}: the outside file is copied aside byte for byte: {app.asides()}")
        app.expect_in_file(["Kept from before", "Made after the outside edit"], how)
        called = app.add_by_call("Called afterwards")
        app.expect(called.returncode == 0, f"{how}: the next call is saved: {called.returncode} {called.stderr!r}")
        app.expect(os.path.getsize(app.store_file) < 64 * 1024, f"{how}: the file stays small")


@case
def store_fault_outside_edit_that_does_not_parse(context):
    half = json.dumps(store_with("Kept from before", "Written outside"))[:-40].encode()
    outside_unreadable(context, half, "after a half-written outside file")


@case
def store_fault_outside_edit_nested_too_deep(context):
    depth = 100_000
    deep = json.dumps(store_with("Kept from before", "Written outside"))[:-1].encode()
    deep += b', "deep": ' + b"[" * depth + b"]" * depth + b"}"
    outside_unreadable(context, deep, f"after an outside file nested {depth} deep")


@case
def store_fault_outside_edit_naming_a_key_twice(context):
    # What a botched merge leaves: the thoughts in the first copy of "state",
    # an empty one after it.
    both = json.dumps(store_with("Kept from before", "Written outside"))[:-1]
    twice = (both + ', "state": {"currentTask": null, "laterItems": [], "doneTasks": []}}').encode()
    outside_unreadable(context, twice, "after an outside file that names a key twice")


# --- a file that exists but cannot be read, and special files in its place ---

def make_folder(path):
    os.mkdir(path)
    with open(os.path.join(path, "inside"), "w") as f:
        f.write("a folder's own file")


def make_big(path):
    with open(path, "wb") as f:
        f.truncate(65 * 1024 * 1024)
        f.seek(0)
        f.write(b'{"state": ')


UNREADABLE = [
    # (what is in the store's place, how the test puts it there, or the injector's fault)
    ("a folder", make_folder, None),
    ("a FIFO", os.mkfifo, None),
    ("a link to /dev/zero", lambda path: os.symlink("/dev/zero", path), None),
    ("a file past 64 MiB", make_big, None),
    ("a file that cannot be opened (EACCES)", None, "EACCES"),
    ("a file with an I/O error (EIO)", None, "EIO"),
]


def fingerprint(path):
    info = os.lstat(path)
    return (info.st_ino, info.st_mode, info.st_size, info.st_mtime_ns)


def unreadable_case(context, name, replace, fault):
    how = f"with {name} in the store's place"
    with FaultApp(context, "Kept from before", preload=fault is not None) as app:
        app.start("Kept from before")
        app.add_in_page("Made before the fault")
        if replace:
            os.rename(app.store_file, os.path.join(app.data_home, "moved-by-the-test.json"))
            replace(app.store_file)
        else:
            # Another owner rewrote it (one `sudo brenlo call`), and it cannot be opened now.
            app.fault(fault)
            write_outside(app.store_file, store_with("Kept from before", "Made before the fault",
                                                     "Written by the other owner"))
        placed = fingerprint(app.store_file)
        app.expect_not_saved("Made during the fault", how)
        app.expect(fingerprint(app.store_file) == placed, f"{how}: what is in the store's place is left as it was")
        if os.path.isdir(app.store_file):
            app.expect(os.listdir(app.store_file) == ["inside"], f"{how}: the folder keeps its content")

        # Mended: the thing is gone, or readable again; the next change writes everything.
        if replace:
            if os.path.isdir(app.store_file):
                shutil.rmtree(app.store_file)
            else:
                os.unlink(app.store_file)
        app.fault(None)
        app.expect_saved("Made once mended", how + ", once mended")
        app.expect_in_file(["Made once mended (page)", "Made once mended (call)"], how + ", once mended")
        app.check_everything_kept(["Kept from before", "Made before the fault", "Made during the fault (page)",
                                   "Made during the fault (call)"]
                                  + ([] if replace else ["Written by the other owner"]), how + ", once mended")
        app.check_no_temporaries(how)


def register_unreadable(name, replace, fault):
    def test(context):
        unreadable_case(context, name, replace, fault)
    test.__name__ = "store_fault_unreadable_" + "_".join("".join(c if c.isalnum() else " " for c in name).split())
    case(test)


for _name, _replace, _fault in UNREADABLE:
    register_unreadable(_name, _replace, _fault)


# --- a full disk and a read-only folder ---

@case
def store_fault_full_disk_while_the_app_runs(context):
    how = "on a full disk"
    with FaultApp(context, "Kept from before", preload=True) as app:
        app.start("Kept from before")
        with open(app.store_file, "rb") as f:
            before = f.read()
        app.fault("ENOSPC")
        # A task named in the window itself.
        driver = app.driver
        driver.click(driver.find_by_text("button.tab", "Now"))
        driver.type(driver.wait_find("input.field"), "Started on a full disk")
        driver.click(driver.find_by_text("button.pill", "Start this"))
        driver.wait_find("h1.now__task")
        app.wait_notice(True, how)
        driver.settled()  # the notice fades in
        context.desktop.screenshot(os.path.join(context.out_dir, "not-saved-notice.png"))
        app.expect_not_saved("Made on a full disk", how)
        with open(app.store_file, "rb") as f:
            app.expect(f.read() == before, f"{how}: the file is left whole as it was")
        app.check_no_temporaries(how)
        app.fault(None)
        app.expect_saved("Made with room again", how + ", with room again")
        app.expect_in_file(["Kept from before", "Made on a full disk (page)", "Made on a full disk (call)",
                            "Made with room again (page)", "Made with room again (call)"], how)
        with open(app.store_file) as f:
            task = json.load(f)["state"]["currentTask"] or {}
        app.expect(task.get("title") == "Started on a full disk",
                   f"{how}: the task named while the disk was full is saved: {task}")
        app.check_no_temporaries(how)


def read_only_mount(folder):
    """Makes the folder a read-only bind of itself; False where mounts are not allowed."""
    if subprocess.run(["mount", "--bind", folder, folder], capture_output=True).returncode != 0:
        return False
    if subprocess.run(["mount", "-o", "remount,ro,bind", folder], capture_output=True).returncode != 0:
        subprocess.run(["umount", folder], capture_output=True)
        return False
    return True


@case
def store_fault_read_only_folder_while_the_app_runs(context):
    how = "in a read-only folder"
    with FaultApp(context, "Kept from before", preload=True) as app:
        app.start("Kept from before")
        mounted = read_only_mount(app.folder)
        if not mounted:
            app.fault("EROFS")  # where the test may not mount, the injector plays the read-only disk
        try:
            app.expect_not_saved("Made read-only", how, not_in_reason="another Brenlo process")
        finally:
            if mounted:
                subprocess.run(["umount", app.folder], capture_output=True, check=True)
            app.fault(None)
        app.expect_saved("Made writable again", how + ", writable again")
        app.expect_in_file(["Kept from before", "Made read-only (page)", "Made read-only (call)",
                            "Made writable again (page)", "Made writable again (call)"], how)
        app.check_no_temporaries(how)
