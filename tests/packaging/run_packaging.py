"""Checks of what a person installs: the .deb through apt, and a relocatable
install folder that updates itself from a signed feed. Two releases, 0.1.0 and
0.1.1, are made by scripts/release with a key made here, and the feed is
served over HTTPS on 127.0.0.1 with a certificate made here.

    dbus-run-session -- python3 tests/packaging/run_packaging.py --build build/pkg
"""
import argparse
import base64
import glob
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
from desktop import Desktop  # noqa: E402
from harness import Skip, Suite, TlsServer, case, cases_in, check, eventually, stop  # noqa: E402

OLD, NEW = "0.1.0", "0.1.1"


def run(*args, env=None, timeout=60):
    return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=timeout)


class Feed(TlsServer):
    """The update server: serves a folder and records each GET."""

    def __init__(self, folder, site):
        self.requests = []
        feed = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=site, **kwargs)

            def do_GET(self):
                feed.requests.append((self.path, self.headers.get("Accept"), self.headers.get("User-Agent")))
                super().do_GET()

            def log_message(self, *args):
                pass

        super().__init__(folder, Handler)

    def paths(self):
        return [path for path, _, _ in self.requests]


class Context:
    def __init__(self, build, folder):
        self.build, self.folder = build, folder
        self.site = os.path.join(folder, "site")
        self.old = os.path.join(folder, "old")
        os.makedirs(self.site)
        self.feed = Feed(folder, self.site)
        self.secret_key = os.path.join(folder, "brenlo.key")
        self.public_key = os.path.join(folder, "brenlo.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", self.public_key, "-s", self.secret_key],
                       check=True, capture_output=True)
        arch = os.uname().machine
        self.arch = arch
        self.old_tarball = os.path.join(self.old, f"brenlo-{OLD}-linux-{arch}.tar.gz")
        self.new_tarball_name = f"brenlo-{NEW}-linux-{arch}.tar.gz"
        self.desktop = None

    def release(self, version, out):
        started = time.monotonic()
        result = run(os.path.join(root, "scripts", "release"), "--key", self.secret_key, "--base-url", self.feed.url,
                     "--version", version, "--out", out, "--build-dir", self.build, timeout=1800)
        if result.returncode != 0:
            raise RuntimeError(f"scripts/release --version {version} failed:\n{result.stdout}\n{result.stderr}")
        print(f"  (release {version} made in {time.monotonic() - started:.0f} s)", flush=True)

    def deb(self, folder, version):
        found = glob.glob(os.path.join(folder, f"brenlo_{version}_*.deb"))
        return found[0] if len(found) == 1 else None

    def update_env(self, data_home):
        # A release takes its feed, its key and its feedback service from the
        # build alone: the variables that point a test build elsewhere name a
        # feed nobody serves, a key that signed nothing and a service that is
        # not there, and the release updates from its own feed all the same.
        # Whom the feed's secure channel trusts may still be added.
        return dict(self.desktop.env, XDG_DATA_HOME=data_home,
                    BRENLO_UPDATE_FEED_URL="https://127.0.0.1:9/updater/latest.json",
                    BRENLO_UPDATE_PUBKEY=base64.b64encode(b"not the key\n").decode(),
                    BRENLO_FEEDBACK_URL="https://127.0.0.1:9", BRENLO_FEEDBACK_TOKEN="0" * 48,
                    BRENLO_UPDATE_CA_FILE=self.feed.ca_file)


class Running:
    """One start of the program on the test desktop, stopped on the way out."""

    def __init__(self, context, binary, env):
        self.context, self.binary, self.env = context, binary, env

    def __enter__(self):
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([self.binary], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        eventually(lambda: self.process.poll() is not None or self.context.desktop.windows_named("Brenlo"),
                   timeout=30, what="the main window")
        check(self.process.poll() is None, f"{self.binary} ended at start: {self.output()}")
        return self

    def alive(self):
        return self.process.poll() is None

    def output(self):
        self.log.seek(0)
        return self.log.read()[-2000:]

    def __exit__(self, *exc):
        stop(self.process)
        self.log.close()


def version_of(binary):
    result = run(binary, "--version", timeout=20)
    return result.stdout.strip() if result.returncode == 0 else f"(exit {result.returncode}: {result.stderr.strip()})"


def as_root():
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and run("sudo", "-n", "true").returncode == 0:
        return ["sudo", "-n"]
    raise Skip("installing a .deb needs root or password-less sudo")


def installed_version(package):
    result = run("dpkg-query", "-W", "-f=${Status} ${Version}", package)
    return result.stdout.split()[-1] if result.returncode == 0 and "ok installed" in result.stdout else None


@case
def the_deb_names_its_maker_and_holds_the_desktop_integration(context):
    deb = context.deb(context.old, OLD)
    check(deb, f"one .deb of {OLD} in {context.old}: {os.listdir(context.old)}")
    fields = dict(line.split(": ", 1) for line in
                  run("dpkg-deb", "-f", deb, "Package", "Version", "Maintainer", "Depends").stdout.splitlines()
                  if ": " in line)
    check(fields.get("Package") == "brenlo" and fields.get("Version") == OLD, f"package and version: {fields}")
    check(fields.get("Maintainer", "").startswith("Brenlo developers <"), f"maintainer: {fields.get('Maintainer')}")
    for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libsodium23"):
        check(library in fields.get("Depends", ""), f"depends on {library}: {fields.get('Depends')}")
    listing = run("dpkg-deb", "-c", deb).stdout
    for path in ("./usr/bin/brenlo", "./usr/lib/brenlo/brenlo-net.so", "./usr/share/applications/app.brenlo.desktop",
                 "./usr/share/metainfo/app.brenlo.metainfo.xml", "./usr/share/doc/brenlo/copyright",
                 "./usr/share/icons/hicolor/scalable/apps/app.brenlo.svg",
                 "./usr/share/icons/hicolor/512x512/apps/app.brenlo.png"):
        check(f" {path}\n" in listing, f"{path} in the .deb")

    unpacked = os.path.join(context.folder, "deb-contents")
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    desktop_file = os.path.join(unpacked, "usr/share/applications/app.brenlo.desktop")
    result = run("desktop-file-validate", desktop_file)
    check(result.returncode == 0 and not result.stdout.strip(), f"desktop-file-validate: {result.stdout}")
    metainfo = os.path.join(unpacked, "usr/share/metainfo/app.brenlo.metainfo.xml")
    # Warnings are left aside: the one given is about the identifier, which is fixed.
    result = run("appstreamcli", "validate", "--no-net", metainfo)
    errors = [line for line in (result.stdout + result.stderr).splitlines() if line.startswith("E:")]
    check(result.returncode in (0, 3) and not errors, f"appstreamcli validate: {result.stdout}{result.stderr}")
    with open(metainfo) as f:
        text = f.read()
    check(f'<release version="{OLD}"' in text, "the metainfo names the release's version")
    with open(os.path.join(unpacked, "usr/share/doc/brenlo/copyright")) as f:
        licence = f.read()
    check("License: LicenseRef-proprietary" in licence and "<project_license>LicenseRef-proprietary<" in text,
          "the copyright file and the metainfo name the same licence")


@case
def the_deb_installs_through_apt_starts_and_leaves_updating_to_the_package_manager(context):
    sudo = as_root()
    deb = context.deb(context.old, OLD)
    check(deb, "the .deb was made")
    check(installed_version("brenlo") is None, "brenlo is not installed before the check (it would be removed)")
    apt_env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    try:
        result = run(*sudo, "apt-get", "install", "-y", "--no-install-recommends", deb, env=apt_env, timeout=600)
        check(result.returncode == 0, f"apt-get install: {result.stdout[-1500:]}{result.stderr[-1500:]}")
        check(installed_version("brenlo") == OLD, f"installed version: {installed_version('brenlo')}")
        binary = shutil.which("brenlo") or ""
        check(binary == "/usr/bin/brenlo", f"brenlo on the PATH: {binary!r}")

        help_text = run(binary, "--help")
        check(help_text.returncode == 0 and "brenlo capture" in help_text.stdout, f"--help: {help_text}")
        check(version_of(binary) == f"Brenlo {OLD}", f"--version: {version_of(binary)}")
        data_home = tempfile.mkdtemp(prefix="data-", dir=context.folder)
        state = run(binary, "call", "get_state", env=dict(os.environ, XDG_DATA_HOME=data_home))
        check(state.returncode == 0 and '"currentTask":null' in state.stdout.replace(" ", ""),
              f"call get_state: {state}")

        # The feed offers 0.1.1, but a program under /usr is the package
        # manager's to update: it does not even ask.
        before = len(context.feed.requests)
        with Running(context, binary, context.update_env(data_home)) as app:
            # The page's first commands open the store; its update check
            # would follow straight after.
            eventually(lambda: os.path.exists(os.path.join(data_home, "app.brenlo", ".tuvio.json.lock")),
                       timeout=30, what="the page to start")
            time.sleep(3)
            check(app.alive(), f"still running: {app.output()}")
        check(len(context.feed.requests) == before, f"no feed request: {context.feed.requests[before:]}")
        check(version_of(binary) == f"Brenlo {OLD}", "still the packaged version")
    finally:
        if installed_version("brenlo") is not None:
            result = run(*sudo, "apt-get", "remove", "-y", "brenlo", env=apt_env, timeout=600)
            if result.returncode != 0:
                print(f"  apt-get remove brenlo failed: {result.stderr}", flush=True)
    check(installed_version("brenlo") is None and not os.path.exists("/usr/bin/brenlo"),
          "apt-get remove took it away again")


@case
def an_installed_tarball_updates_itself_quietly_and_starts_as_the_new_version(context):
    apps = os.path.join(context.folder, "apps")
    os.makedirs(apps)
    subprocess.run(["tar", "-xzf", context.old_tarball, "-C", apps], check=True)
    install = os.path.join(apps, "brenlo")
    binary = os.path.join(install, "bin", "brenlo")
    check(version_of(binary) == f"Brenlo {OLD}", f"the old install runs {version_of(binary)}")
    for path in ("share/applications/app.brenlo.desktop", "share/icons/hicolor/128x128/apps/app.brenlo.png"):
        check(os.path.exists(os.path.join(install, path)), f"{path} in the tarball")

    data_home = tempfile.mkdtemp(prefix="data-", dir=context.folder)
    env = context.update_env(data_home)
    started = time.monotonic()
    with Running(context, binary, env) as app:
        eventually(lambda: version_of(binary) == f"Brenlo {NEW}" or not app.alive(), timeout=60,
                   what="the install folder to hold the new version")
        check(app.alive(), f"the running program carried on: {app.output()}")
        check(version_of(binary) == f"Brenlo {NEW}", f"the folder holds {version_of(binary)}")
        print(f"  (updated {time.monotonic() - started:.1f} s after the start)", flush=True)
        check(context.desktop.windows_named("Brenlo"), "the main window stays up")
    feed_checks = [request for request in context.feed.requests if request[0] == "/updater/latest.json"]
    check(len(feed_checks) == 1, f"one feed check: {context.feed.requests}")
    check(feed_checks[0][1] == "application/json", f"Accept header: {feed_checks[0][1]}")
    check(f"/{context.new_tarball_name}" in context.feed.paths(), f"the tarball was fetched: {context.feed.paths()}")
    with open(os.path.join(context.site, "updater", "latest.json")) as f:
        offered = next(iter(json.load(f)["platforms"].values()))
    check(offered.get("size") == os.path.getsize(os.path.join(context.site, context.new_tarball_name)),
          f"the feed states the tarball's size: {offered}")
    check(sorted(os.listdir(apps)) == ["brenlo"], f"nothing left beside the install folder: {os.listdir(apps)}")
    check(os.path.exists(os.path.join(install, "share/metainfo/app.brenlo.metainfo.xml")),
          "the new folder is complete")

    # The next start is the new version: its own feed check says so, and the
    # release it is now running is not installed again.
    before = len(context.feed.requests)
    with Running(context, binary, env) as app:
        eventually(lambda: len(context.feed.requests) > before, timeout=30, what="the new version's feed check")
        time.sleep(2)
        check(app.alive(), f"the new version runs: {app.output()}")
    after = context.feed.requests[before:]
    check([path for path, _, _ in after] == ["/updater/latest.json"], f"only the feed was asked: {after}")
    check(after[0][2] == f"brenlo-updater/{NEW}", f"the new start's user agent: {after[0][2]}")
    check(version_of(binary) == f"Brenlo {NEW}", f"--version: {version_of(binary)}")


def tree(folder):
    """Every entry under folder with its bytes (a link's target, None for a folder)."""
    entries = {}
    for base, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(base, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                entries[relative] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                entries[relative] = None
            else:
                with open(path, "rb") as f:
                    entries[relative] = f.read()
    return entries


@case
def a_tarball_unpacked_into_a_shared_prefix_never_updates_and_leaves_the_rest_alone(context):
    # Like `cmake --install --prefix ~/.local`: the prefix holds other
    # programs, and Brenlo's own store under share/ as well.
    prefix = os.path.join(context.folder, "shared-prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    with open(os.path.join(prefix, "bin", "other-tool"), "w") as f:
        f.write("#!/bin/sh\necho someone else's\n")
    os.makedirs(os.path.join(prefix, "share", "other-app"))
    with open(os.path.join(prefix, "share", "other-app", "notes.txt"), "w") as f:
        f.write("a person's notes")
    subprocess.run(["tar", "-xzf", context.old_tarball, "-C", prefix, "--strip-components=1"], check=True)
    binary = os.path.join(prefix, "bin", "brenlo")
    check(version_of(binary) == f"Brenlo {OLD}", f"the shared install runs {version_of(binary)}")
    with open(os.path.join(prefix, "share", "brenlo", "install.json")) as f:
        marker = json.load(f)
    check(marker["app"] == "app.brenlo" and marker["version"] == OLD, f"the marker: {marker}")
    check("bin/brenlo" in marker["files"] and "lib/brenlo/brenlo-net.so" in marker["files"],
          f"the marker lists the install's files: {marker['files']}")

    data_home = os.path.join(prefix, "share")
    env = context.update_env(data_home)
    before_requests = len(context.feed.requests)
    with Running(context, binary, env) as app:
        eventually(lambda: os.path.exists(os.path.join(data_home, "app.brenlo", ".tuvio.json.lock")),
                   timeout=30, what="the page to start")
        before = tree(prefix)
        time.sleep(4)
        check(app.alive(), f"still running: {app.output()}")
    check(len(context.feed.requests) == before_requests,
          f"no feed request from a shared prefix: {context.feed.requests[before_requests:]}")
    after = tree(prefix)
    # The program's own data is no part of the install: its store, and the web
    # view's storage, which lives in $XDG_DATA_HOME/brenlo, here the prefix's share.
    installed = set(marker["files"]) | {"share/brenlo/install.json"}
    changed = sorted(path for path in set(before) | set(after)
                     if before.get(path) != after.get(path) and not path.startswith("share/app.brenlo")
                     and not (path.startswith("share/brenlo/") and path not in installed))
    check(not changed, f"nothing in the prefix changed: {changed}")
    check(version_of(binary) == f"Brenlo {OLD}", "still the old version")
    check(sorted(os.listdir(context.folder)).count("shared-prefix") == 1 and
          not [name for name in os.listdir(context.folder) if name.startswith(".shared-prefix.")],
          f"nothing left beside the prefix: {os.listdir(context.folder)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the Release build folder that scripts/release reuses")
    parser.add_argument("names", nargs="*", help="run only these checks")
    options = parser.parse_args()
    suite = Suite(options.names, passed_mark="PASS", failed_mark="FAIL")
    selected = suite.chosen(cases_in(sys.modules[__name__]))

    folder = tempfile.mkdtemp(prefix="brenlo-pkg-")
    context = None
    try:
        context = Context(os.path.abspath(options.build), folder)
        context.release(OLD, context.old)
        context.release(NEW, context.site)
        with Desktop() as desktop:
            context.desktop = desktop
            suite.run(selected, context)
    except Exception:  # noqa: BLE001
        traceback.print_exc()
        suite.failed = len(selected) - suite.passed - suite.skipped
    finally:
        if context is not None:
            context.feed.close()
        shutil.rmtree(folder, ignore_errors=True)
    print(suite.summary())
    return 1 if suite.failed else 0


if __name__ == "__main__":
    sys.exit(main())
