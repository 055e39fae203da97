"""End-to-end tests of the Later box, the Done list, the daily reminder and
feedback on the real program: thoughts stashed through `brenlo call` and worked
through in the page, a reminder that reaches dunst on the test's session bus,
and a note that reaches a local HTTPS service.

run_e2e.py runs them with the other end-to-end tests.
"""
import calendar
import collections
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import time

from harness import App, TlsServer, case, check, eventually
from webdriver import ELEMENT, KEY_ENTER, KEY_RELEASE_ALL

TOKEN = "0123456789abcdef" * 3
KEY_SHIFT = "\ue008"


def card_button(driver, text, button_class):
    """The button of the Box card that shows `text`."""
    found = driver.execute(
        "const card = [...document.querySelectorAll('.itemcard')]"
        "  .find(c => (c.querySelector('.itemcard__text') || {}).textContent === arguments[0]);"
        "return card ? card.querySelector(arguments[1]) : null;", text, button_class)
    check(found is not None, f"a card reads {text!r} with its {button_class}")
    return found[ELEMENT]


def box_texts(driver):
    return driver.execute("return [...document.querySelectorAll('.itemcard__text')].map(n => n.textContent)")


def pending_texts(app):
    return [i["text"] for i in app.store()["state"]["laterItems"] if i["status"] == "pending"]


@case
def stashed_thoughts_are_reworded_dropped_promoted_and_cleared(context):
    with App(context) as app:
        driver = app.main_page("Your box is empty")
        for text in ["Call the bank", "Buy stamps", "Book the dentist"]:
            stashed = app.run("call", "add_later_item", json.dumps({"text": text}))
            check(stashed.returncode == 0, f"stashing {text!r}: {stashed.returncode} {stashed.stderr!r}")
        eventually(lambda: box_texts(driver) == ["Book the dentist", "Buy stamps", "Call the bank"],
                   what=f"the three thoughts newest first; the box shows {box_texts(driver)}")
        context.desktop.screenshot(os.path.join(context.out_dir, "box.png"))

        # Reword: a click opens the text in a field; Enter ends the edit.
        driver.click(driver.find_by_text(".itemcard__text", "Buy stamps"))
        field = driver.wait_find("input.itemcard__edit")
        check(driver.execute("return document.activeElement === document.querySelector('.itemcard__edit')"),
              "the edit field has the focus")
        driver.type(field, " and envelopes" + KEY_ENTER)
        eventually(lambda: "Buy stamps and envelopes" in pending_texts(app), what="the reworded thought stored")
        eventually(lambda: box_texts(driver) == ["Book the dentist", "Buy stamps and envelopes", "Call the bank"],
                   what=f"the reworded card; the box shows {box_texts(driver)}")
        check(not driver.find("input.itemcard__edit"), "the edit field closed")

        driver.click(card_button(driver, "Call the bank", ".linkbtn--drop"))
        eventually(lambda: box_texts(driver) == ["Book the dentist", "Buy stamps and envelopes"],
                   what=f"the dropped card to go; the box shows {box_texts(driver)}")
        dropped = [i for i in app.store()["state"]["laterItems"] if i["text"] == "Call the bank"]
        check(dropped and dropped[0]["status"] == "dropped", f"the store keeps it as dropped: {dropped}")

        # Do now: the thought becomes the task and the frame goes into focus mode.
        driver.click(card_button(driver, "Book the dentist", ".pill"))
        title = driver.wait_find("h1.now__task")
        check(driver.text(title) == "Book the dentist", f"the focus task: {driver.text(title)!r}")
        check(not driver.find("nav.tabs"), "focus mode hides the tabs")
        task = app.store()["state"]["currentTask"]
        check(task["title"] == "Book the dentist" and task["status"] == "active" and task["fromLater"] is True,
              f"the stored task: {task}")
        context.desktop.screenshot(os.path.join(context.out_dir, "focus-from-box.png"))
        driver.click(driver.wait_find(".chip--none"))
        driver.click(driver.find_by_text("button.pill", "Mark done"))
        driver.wait_find("nav.tabs")
        check(pending_texts(app) == ["Buy stamps and envelopes"], f"one thought waits: {pending_texts(app)}")

        # Done: listed, then cleared with two taps.
        driver.click(driver.find_by_text("button.tab", "Done"))
        driver.wait_find(".donerow")
        rows = driver.execute("return [...document.querySelectorAll('.donerow__title')].map(n => n.textContent)")
        check(rows == ["Book the dentist"], f"the done list: {rows}")
        check(driver.execute("return document.querySelector('.donerow__time').textContent") != "",
              "the row shows its time")
        driver.settled()  # the tab bar's underline slides
        context.desktop.screenshot(os.path.join(context.out_dir, "done.png"))
        driver.click(driver.find_by_text("button.linkbtn", "Clear all"))
        driver.find_by_text("button.linkbtn", "Tap again to clear all")
        check(app.store()["state"]["doneTasks"], "one tap clears nothing")
        driver.click(driver.find_by_text("button.linkbtn", "Tap again to clear all"))
        driver.wait_text("Nothing yet.")
        eventually(lambda: app.store()["state"]["doneTasks"] == [], what="the done list cleared in the store")
        check(not driver.find(".done__bar .linkbtn"), "no clear button once the list is empty")


class NotificationDesktop:
    """dunst on the test's private session bus, and a record of every Notify
    call made on that bus."""

    def __init__(self, desktop, folder):
        self.desktop = desktop
        self.calls_file = os.path.join(folder, "notify-calls.txt")

    def __enter__(self):
        env = self.desktop.env
        self.monitor = subprocess.Popen(
            ["dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            env=env, stdout=open(self.calls_file, "w"), stderr=subprocess.DEVNULL)
        self.dunst = subprocess.Popen(["dunst"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Asking dunst itself before it owns its name would have the bus start
        # another one, without the display.
        eventually(lambda: b"true" in self.desktop.run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications").stdout,
            what="dunst on the bus")
        return self

    def __exit__(self, *exc):
        for process in (self.dunst, self.monitor):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()

    def calls(self):
        """Every Notify call so far: its strings (app name, icon, title, body),
        its actions and the names of its hints."""
        calls, arrays = [], []
        with open(self.calls_file) as f:
            for line in f:
                if line.startswith("method call"):
                    calls.append({"strings": [], "actions": [], "hints": []})
                    arrays = []
                elif not calls:
                    continue
                elif line.startswith("   array ["):
                    arrays.append([])
                elif line.startswith("      ") and arrays and line.strip().startswith("string "):
                    arrays[-1].append(json.loads(line.strip()[len("string "):]))
                elif line.startswith("   string "):
                    calls[-1]["strings"].append(json.loads(line.strip()[len("string "):]))
                if len(arrays) >= 1:
                    calls[-1]["actions"] = arrays[0]
                if len(arrays) >= 2:
                    calls[-1]["hints"] = arrays[1]
        return calls

    def shown(self):
        """What dunst holds, as (app name, summary, body): closed ones are in its history."""
        self.desktop.run("dunstctl", "close-all")
        history = json.loads(self.desktop.run("dunstctl", "history").stdout)["data"][0]
        return [(n["appname"]["data"], n["summary"]["data"], n["body"]["data"]) for n in history]


@case
def the_daily_reminder_reaches_the_desktop_once_its_time_comes(context):
    desktop = context.desktop
    folder = tempfile.mkdtemp(prefix="brenlo-e2e-")
    app = App(context)
    # A check every second instead of every 30: the clock and the time stay real.
    app.env["BRENLO_REMINDER_TICK_SECONDS"] = "1"
    try:
        with NotificationDesktop(desktop, folder) as notifications, app:
            driver = app.main_page("Daily reminder at")
            check(app.run("call", "add_later_item", '{"text":"Water the ferns"}').returncode == 0, "stashed")
            driver.wait_text("Water the ferns")

            # A time a minute ahead; near a minute's end, wait for the next one
            # so that the time is still ahead when the host receives it.
            if time.localtime().tm_sec >= 55:
                time.sleep(61 - time.localtime().tm_sec)
            chosen = time.strftime("%H:%M", time.localtime(time.time() + 60))
            driver.execute(
                "const field = document.querySelector('.reminder__time');"
                "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[0]);"
                "field.dispatchEvent(new Event('input', {bubbles: true}));", chosen)
            driver.click(driver.wait_find(".reminder__toggle input"))
            reminder = eventually(lambda: (lambda r: r if r.get("enabled") else None)(app.store().get("reminder", {})),
                                  what="the reminder switched on in the store")
            check(reminder["time"] == chosen and "lastFired" not in reminder,
                  f"on for {chosen}, not fired today: {reminder}")
            check(notifications.calls() == [], "nothing is posted before the time")
            desktop.screenshot(os.path.join(context.out_dir, "reminder-on.png"))

            calls = eventually(notifications.calls, timeout=75, what=f"the notification at {chosen}")
            arrived = time.strftime("%H:%M")
            check(arrived >= chosen or chosen == "00:00", f"posted at {arrived}, not before {chosen}")
            check(len(calls) == 1 and calls[0]["strings"] == ["Brenlo", "", "Brenlo",
                                                              "Time to look back \u2014 1 thought waiting"],
                  f"one notification, app Brenlo, title Brenlo, no icon: {calls}")
            check(calls[0]["actions"] == [] and "suppress-sound" in calls[0]["hints"],
                  f"no actions and no sound: {calls[0]}")
            time.sleep(0.5)
            desktop.screenshot(os.path.join(context.out_dir, "reminder-notification.png"))
            expected = [("Brenlo", "Brenlo", "Time to look back \u2014 1 thought waiting")]
            eventually(lambda: notifications.shown() == expected, what=f"dunst to show {expected}")
            check(app.store()["reminder"].get("lastFired") == time.strftime("%Y-%m-%d"), "today counts as fired")
            time.sleep(2.5)  # two more checks
            check(len(notifications.calls()) == 1, "no second notification the same day")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class FeedbackService(TlsServer):
    """The feedback service: records every request and answers with the
    status it is told."""

    def __init__(self, folder):
        self.status = 200
        self.received = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                service.received.append((self.path, dict(self.headers), body))
                self.send_response(service.status)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        super().__init__(folder, Handler)


@case
def a_feedback_note_reaches_the_service_or_the_sheet_says_it_could_not(context):
    folder = tempfile.mkdtemp(prefix="brenlo-e2e-")
    service = FeedbackService(folder)
    app = App(context)
    app.env.update(BRENLO_FEEDBACK_URL=service.url, BRENLO_FEEDBACK_TOKEN=TOKEN,
                   BRENLO_FEEDBACK_CA_FILE=service.ca_file)
    try:
        with app:
            driver = app.driver
            driver.switch_to_label("main")
            driver.click(driver.find_by_text("button.appfoot__btn", "Send feedback"))
            text_area = driver.wait_find("textarea.sheet__input")
            eventually(lambda: driver.execute("return document.activeElement === document.querySelector("
                                              "'.sheet__input')"), what="the note field to take the focus")
            driver.click(driver.find_by_text("button.chip", "Idea"))
            driver.type(text_area, "  Caf\u00e9 \u2615 is \"great\"" + KEY_ENTER + "more keys please  ")
            context.desktop.screenshot(os.path.join(context.out_dir, "feedback-sheet.png"))
            driver.type(text_area, KEY_SHIFT + KEY_ENTER + KEY_RELEASE_ALL)
            driver.wait_text("Thanks \u2014 sent.")
            context.desktop.screenshot(os.path.join(context.out_dir, "feedback-sent.png"))
            eventually(lambda: not driver.find(".sheet"), timeout=5, what="the sheet to close by itself")

            check(len(service.received) == 1, f"one request: {len(service.received)}")
            path, headers, body = service.received[0]
            check(path == "/", f"sent to the service's root: {path}")
            check(headers.get("Authorization") == "Bearer " + TOKEN, "the bearer token")
            check(headers.get("Content-Type") == "application/json", f"JSON: {headers.get('Content-Type')}")
            sent = json.loads(body, object_pairs_hook=collections.OrderedDict)
            expected = collections.OrderedDict([
                ("message", "Caf\u00e9 \u2615 is \"great\"\nmore keys please"), ("type", "idea"),
                ("appVersion", "0.1.0"), ("os", "linux x86_64"),
                ("locale", driver.execute("return navigator.language")),
                ("installId", app.store()["installId"]), ("ts", sent.get("ts", ""))])
            check(body == json.dumps(expected, separators=(",", ":"), ensure_ascii=False).encode(),
                  f"the exact body: {body!r}")
            sent_at = calendar.timegm(time.strptime(sent["ts"][:19], "%Y-%m-%dT%H:%M:%S"))
            check(sent["ts"].endswith("+00:00") and abs(sent_at - time.time()) < 60, f"ts: {sent['ts']}")

            service.status = 500
            driver.click(driver.find_by_text("button.appfoot__btn", "Send feedback"))
            text_area = driver.wait_find("textarea.sheet__input")
            driver.type(text_area, "Second note")
            driver.click(driver.find_by_text("button.pill", "Send"))
            driver.wait_text("Couldn't send. Check your connection and try again.")
            check(driver.execute("return document.querySelector('.sheet__input').value") == "Second note",
                  "the note stays for another try")
            check(len(service.received) == 2, "the second note reached the service")
            check(TOKEN not in driver.body_text(), "the token is never shown")
            context.desktop.screenshot(os.path.join(context.out_dir, "feedback-error.png"))
    finally:
        service.close()
        shutil.rmtree(folder, ignore_errors=True)
