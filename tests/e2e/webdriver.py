"""Just enough of the WebDriver protocol, over HTTP with the standard library,
to drive the real app through WebKitWebDriver."""
import json
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
KEY_CONTROL = "\ue009"
KEY_ENTER = "\ue007"
KEY_RELEASE_ALL = "\ue000"


class WebDriverError(Exception):
    pass


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """Starts WebKitWebDriver, which starts the app with the given arguments."""

    def __init__(self, binary, args, env):
        self.port = _free_port()
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 10
        while True:
            try:
                self._request("GET", "/status")
                break
            except (OSError, WebDriverError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.session = self._request("POST", "/session", caps)["sessionId"]

    def _request(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.code} {error.read()[:300]!r}") from None

    def command(self, method, path, body=None):
        if method == "POST" and body is None:
            body = {}
        return self._request(method, f"/session/{self.session}{path}", body)

    def close(self):
        try:
            self._request("DELETE", f"/session/{self.session}", timeout=10)
        except (OSError, WebDriverError):
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()

    # --- windows ---

    def handles(self):
        return self.command("GET", "/window/handles")

    def switch_to(self, handle):
        self.command("POST", "/window", {"handle": handle})

    def switch_to_label(self, label, timeout=10):
        """Handle order varies: each window is told apart by the label the app gave its page."""
        deadline = time.monotonic() + timeout
        while True:
            for handle in self.handles():
                try:
                    # A context can refuse a switch while its page is still loading.
                    self.switch_to(handle)
                    if self.execute("return (window.__BRENLO__ || {}).label || null") == label:
                        return handle
                except WebDriverError:
                    pass
            if time.monotonic() > deadline:
                raise WebDriverError(f"no window with label {label}")
            time.sleep(0.1)

    # --- page ---

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        # WebKitWebDriver can fail a search with "stale element reference" when
        # the page redraws the very nodes it is collecting; the next try sees
        # the new ones.
        for attempt in range(5):
            try:
                found = self.command("POST", "/elements", {"using": "css selector", "value": css})
                return [item[ELEMENT] for item in found]
            except WebDriverError as error:
                if "stale element" not in str(error) or attempt == 4:
                    raise
                time.sleep(0.05)

    def wait_find(self, css, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            found = self.find(css)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise WebDriverError(f"nothing matches {css}")
            time.sleep(0.1)

    def find_by_text(self, css, text, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            try:
                for element in self.find(css):
                    if self.text(element).strip() == text:
                        return element
            except WebDriverError as error:
                if "stale element" not in str(error):
                    raise
            if time.monotonic() > deadline:
                raise WebDriverError(f"no {css} reads {text!r}")
            time.sleep(0.1)

    def text(self, element):
        return self.command("GET", f"/element/{element}/text")

    def click(self, element):
        self.command("POST", f"/element/{element}/click")

    def type(self, element, text):
        self.command("POST", f"/element/{element}/value", {"text": text})

    def settled(self):
        """Waits until what the page shows is at rest: every transition and
        entry animation running now has played out and the result is painted,
        however long a busy machine takes."""
        self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const running = document.getAnimations().filter((a) => a.playState === 'running'"
            "  && a.effect && a.effect.getComputedTiming().endTime !== Infinity);"
            "Promise.all(running.map((a) => a.finished.catch(() => {})))"
            "  .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));")

    def body_text(self):
        return self.execute("return document.body.innerText")

    def wait_text(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.body_text():
            if time.monotonic() > deadline:
                raise WebDriverError(f"the page never showed {text!r}; it shows {self.body_text()!r}")
            time.sleep(0.1)
