"""End-to-end checks of what a page may not do in the real web view: reach any
address but its own scheme, run a script it was not built with, or raise an
event under a name the host owns.

run_e2e.py runs them with the other end-to-end tests.
"""
import os
import socket
import threading
import time

from harness import App, case, check


class Listener:
    """A TCP port on 127.0.0.1 that records every connection made to it."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.socket.settimeout(0.2)
        self.port = self.socket.getsockname()[1]
        self.connections = []
        self.running = True
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while self.running:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                continue
            connection.settimeout(0.5)
            try:
                first = connection.recv(80)
            except OSError:
                first = b"(nothing)"
            self.connections.append(first)
            connection.close()

    def close(self):
        self.running = False
        self.thread.join()
        self.socket.close()


# Each way out a page has; a page without a policy makes every one of these
# connections (fetch over http and https, an image, a WebSocket, a beacon).
REACH_OUT = """
const done = arguments[arguments.length - 1];
const base = '127.0.0.1:' + arguments[0];
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
const tried = {};
fetch('http://' + base + '/fetch').then(() => { tried.fetch = 'answered'; }, () => { tried.fetch = 'failed'; });
fetch('https://' + base + '/fetch').catch(() => {});
const image = new Image();
image.onload = () => { tried.image = 'loaded'; };
image.onerror = () => { tried.image = 'failed'; };
image.src = 'http://' + base + '/image.png';
try { new WebSocket('ws://' + base + '/socket'); } catch (error) { tried.socket = 'refused'; }
try { navigator.sendBeacon('http://' + base + '/beacon', 'note'); } catch (error) { tried.beacon = 'refused'; }
const script = document.createElement('script');
script.textContent = 'window.__brenlo_injected = true;';
document.head.appendChild(script);
setTimeout(() => done({tried, violations, injected: window.__brenlo_injected === true}), 2000);
"""


@case
def the_page_reaches_no_address_but_its_own(context):
    listener = Listener()
    try:
        with App(context) as app:
            driver = app.driver
            driver.switch_to_label("main")
            # The page's own inline scripts run: the frame is up.
            driver.wait_text("Box")
            result = driver.execute_async(REACH_OUT, listener.port)
            time.sleep(0.5)
            check(listener.connections == [], f"nothing reached the listener: {listener.connections}")
            check(result["tried"].get("fetch") == "failed", f"fetch out fails: {result}")
            check(result["tried"].get("image") != "loaded", f"no image from outside: {result}")
            check(not result["injected"], f"an inline script the page was not built with does not run: {result}")
            for directive in ("connect-src", "img-src", "script-src"):
                check(any(seen.startswith(directive) for seen in result["violations"]),
                      f"{directive} is reported as violated: {result}")

            policy = driver.execute_async(
                "const done = arguments[arguments.length - 1];"
                "fetch('/index.html').then(r => done(r.headers.get('content-security-policy')), e => done(String(e)));")
            check(policy and "default-src 'none'" in policy and "'sha256-" in policy and "unsafe-inline" not in policy,
                  f"the page is served with its policy: {policy}")
    finally:
        listener.close()


@case
def a_page_cannot_raise_the_hosts_events(context):
    with App(context) as app:
        driver = app.main_page()
        fake_state = {"currentTask": {"id": "fake", "title": "Forged by a page", "status": "active",
                                      "createdAt": "2026-01-01T00:00:00+00:00", "fromLater": False},
                      "laterItems": [], "doneTasks": []}
        for event, payload in [("state-changed", fake_state), ("open-feedback", None), ("theme-changed", "dark"),
                               ("capture-opened", None), ("open-review", None), ("save-status", {"ok": False})]:
            answer = app.call_page("shell:event.emit", {"event": event, "payload": payload})
            check(answer[0] == "err", f"{event} from the page is refused: {answer}")
        heard = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const heard = [];"
            "const previous = window.__brenlo_dispatch_text;"
            "window.__brenlo_dispatch_text = (name, payload) => { heard.push(name); previous(name, payload); };"
            "window.webkit.messageHandlers.brenlo.postMessage("
            "  {cmd: 'shell:event.emit', args: {event: 'page-note', payload: 1}})"
            "  .then(() => setTimeout(() => { window.__brenlo_dispatch_text = previous; done(heard); }, 500),"
            "        (e) => done(String(e)));")
        check(heard == ["page-note"], f"an event of the page's own is still raised: {heard}")
        time.sleep(0.5)
        text = driver.body_text()
        check("Forged by a page" not in text, "no forged state is shown")
        check(driver.execute("return document.querySelector('[role=dialog]') === null"),
              "no feedback sheet was opened")


# A value nested `depth` levels deep, sent as a command's argument or as an
# event's payload; what came back, or "no answer" after 10 s.
DEEP_CALL = """
const done = arguments[arguments.length - 1];
const [depth, where] = [arguments[0], arguments[1]];
let deep = [];
for (let level = 1; level < depth; level++) deep = [deep];
const message = where === 'event'
  ? {cmd: 'shell:event.emit', args: {event: 'page-note', payload: deep}}
  : {cmd: 'add_task', args: {title: deep}};
const timer = setTimeout(() => done(['no answer']), 10000);
const answer = (kind) => (value) => { clearTimeout(timer); done([kind, String(value && value.message || value)]); };
try {
  window.webkit.messageHandlers.brenlo.postMessage(message).then(answer('ok'), answer('err'));
} catch (error) {
  answer('threw')(error);
}
"""


@case
def a_deeply_nested_message_is_refused_at_once(context):
    with App(context) as app:
        driver = app.main_page()
        limit = 64  # levels, the message's own object included
        for where, outside in (("args", 2), ("event", 2)):
            within = driver.execute_async(DEEP_CALL, limit - outside, where)
            check("nest at most" not in within[1], f"{where} at the limit is not refused for its depth: {within}")
            # From about 40,000 levels WebKit drops the message before the host
            # sees it, and its promise never settles; the page's invoke refuses
            # those itself.
            for depth in (limit - outside + 1, 20_000):
                started = time.monotonic()
                answer = driver.execute_async(DEEP_CALL, depth, where)
                took = time.monotonic() - started
                check(answer == ["err", "A bridge message may nest at most 64 levels deep."],
                      f"{where} {depth} deep is refused for its depth: {answer}")
                print(f"  {where} {depth} deep: {answer[0]} in {took:.2f} s")
        state = app.call_page("get_state")
        check(state[0] == "ok", f"the app still answers: {state}")


def with_helpers(pids):
    """These processes and every process they started (web and network)."""
    children = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
        except (OSError, ValueError):
            pass
    found = list(pids)
    for pid in found:
        found.extend(children.get(pid, []))
    return found


def script_pools(pid):
    """The writable and executable anonymous mappings of a MiB or more: where a
    JIT writes the code it compiles (JavaScriptCore reserves a GiB for it)."""
    pools = []
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if len(fields) < 6 and "w" in fields[1] and "x" in fields[1] and end - start >= 1 << 20:
                pools.append(fields[0])
    return pools


@case
def scripts_run_without_a_jit_in_every_process(context):
    with App(context) as app:
        driver = app.main_page()
        processes = with_helpers(app.pids())
        check(len(processes) >= 3, f"the app, its web and network processes are found: {processes}")
        for pid in processes:
            check(script_pools(pid) == [], f"process {pid} has no pool for compiled script: {script_pools(pid)}")
