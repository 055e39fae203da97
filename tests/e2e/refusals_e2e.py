"""End-to-end tests of what the page says when it cannot do what was asked: a
text over the limit answered where it was typed (the capture panel, the Now
view's field, a Box edit), and the feedback sheet of a build without a
feedback service.

run_e2e.py runs them with the other end-to-end tests.
"""
import json
import os
import time

from harness import App, case, check, eventually
from webdriver import KEY_ENTER

OVER = "x" * 10_412
LINE = "This {} is 10,412 characters; the limit is 10,000."

# Fills a field as typing would, in one go: 10,000 keys through xdotool would
# take minutes.
FILL = ("const f = document.querySelector(arguments[0]); f.focus(); f.value = arguments[1];"
        "f.dispatchEvent(new Event('input', {bubbles: true}));")


def line_of(driver, field):
    """The text of the status line the field names with aria-describedby."""
    return driver.execute(
        "const f = document.querySelector(arguments[0]);"
        "const note = f && document.getElementById(f.getAttribute('aria-describedby'));"
        "const status = note && note.querySelector('[role=status]');"
        "return status ? status.textContent : null;", field)


def stored(app):
    """The store file's contents; nothing while no change made it."""
    return app.store() if os.path.exists(app.store_file) else {}


def shoot_both_themes(context, driver, name):
    """Screenshots of the screen in the light and the dark appearance."""
    for theme in ("light", "dark"):
        driver.execute("document.documentElement.dataset.theme = arguments[0];", theme)
        time.sleep(0.3)
        context.desktop.screenshot(os.path.join(context.out_dir, f"{name}-{theme}.png"))
    driver.execute("document.documentElement.dataset.theme = 'light';")


@case
def a_text_over_the_limit_is_kept_and_answered_where_it_was_typed(context):
    desktop = context.desktop
    with App(context) as app:
        driver = app.main_page("Your box is empty")

        # The capture panel stays open with the thought and says how long it is.
        check(app.run("capture").returncode == 0, "brenlo capture reaches the running app")
        capture = eventually(lambda: next(iter(desktop.windows_named("capture")), None), what="the capture window")
        eventually(lambda: desktop.active_window() == capture, what="the capture window to take the focus")
        driver.switch_to_label("capture")
        eventually(lambda: driver.execute("return document.activeElement === document.querySelector('.capture__input')"),
                   what="the field to have the focus")
        driver.execute(FILL, ".capture__input", OVER)
        desktop.run("xdotool", "key", "ctrl+Return")
        time.sleep(0.5)  # past the panel's 110 ms fade, had it left
        check(desktop.map_state(capture) == "IsViewable", "the capture window stays open")
        check(desktop.active_window() == capture, "and keeps the focus")
        check(line_of(driver, ".capture__input") == LINE.format("thought"),
              f"the line: {line_of(driver, '.capture__input')!r}")
        check(driver.execute("return document.querySelector('.capture').className") == "capture is-entering",
              "the panel has not faded")
        check(driver.execute("return document.querySelector('.capture__input').value") == OVER, "the text stays")
        check(app.later_texts() == [], f"nothing stashed: {app.later_texts()}")
        shoot_both_themes(context, driver, "refusal-capture")
        desktop.run("xdotool", "key", "Escape")
        eventually(lambda: desktop.map_state(capture) == "IsUnMapped", what="Escape to close the panel")

        # The Now view's field keeps the title and says the same.
        driver = app.main_page("Your box is empty")
        driver.click(driver.find_by_text("button.tab", "Now"))
        driver.wait_find(".setnext .field")
        driver.execute(FILL, ".setnext .field", OVER)
        driver.click(driver.find_by_text("button.pill", "Start this"))
        time.sleep(0.3)
        check(line_of(driver, ".setnext .field") == LINE.format("title"),
              f"the line: {line_of(driver, '.setnext .field')!r}")
        check(driver.execute("return document.querySelector('.setnext .field').value") == OVER, "the title stays")
        check(stored(app).get("state", {}).get("currentTask") is None, "no task was set")

        # A Box edit stays open with its text.
        check(app.run("call", "add_later_item", json.dumps({"text": "Buy stamps"})).returncode == 0, "a stash")
        driver.click(driver.find_by_text("button.tab", "Box"))
        driver.click(driver.find_by_text(".itemcard__text", "Buy stamps"))
        field = driver.wait_find("input.itemcard__edit")
        driver.execute(FILL, "input.itemcard__edit", OVER)
        driver.type(field, KEY_ENTER)
        time.sleep(0.3)
        check(driver.find("input.itemcard__edit"), "the edit stays open")
        check(line_of(driver, "input.itemcard__edit") == LINE.format("thought"),
              f"the line: {line_of(driver, 'input.itemcard__edit')!r}")
        check(driver.execute("return document.querySelector('.itemcard__edit').value") == OVER, "the text stays")
        check(app.later_texts() == ["Buy stamps"], f"the stored thought is unchanged: {app.later_texts()}")
        shoot_both_themes(context, driver, "refusal-box")


@case
def a_build_without_a_feedback_service_says_so_and_keeps_the_note(context):
    app = App(context)
    # A test build takes its settings from the environment: none names a service here.
    for name in ("BRENLO_FEEDBACK_URL", "BRENLO_FEEDBACK_TOKEN", "BRENLO_FEEDBACK_CA_FILE"):
        app.env.pop(name, None)
    app.env["BRENLO_FEEDBACK_ELSEWHERE"] = "notes@example.org"
    with app:
        driver = app.main_page()
        driver.click(driver.find_by_text("button.appfoot__btn", "Send feedback"))
        driver.wait_find(".sheet__unavailable")
        said = eventually(lambda: driver.execute(
            "return document.querySelector('.sheet__unavailable').textContent"), what="the sheet to say why")
        check("built without a feedback service" in said and "notes@example.org" in said, f"the sheet says: {said!r}")
        check(not driver.execute("return [...document.querySelectorAll('.sheet__actions button')]"
                                 ".some(b => b.textContent === 'Send')"), "no Send button")
        text_area = driver.wait_find("textarea.sheet__input")
        driver.type(text_area, "The ring is lovely")
        driver.type(text_area, "\ue008" + KEY_ENTER)  # Shift+Enter, which sends where a service is
        time.sleep(0.5)
        check(driver.execute("return document.querySelector('.sheet__input').value") == "The ring is lovely",
              "the note stays")
        check(not driver.find(".sheet__error"), "no false network error")
        check("installId" not in stored(app), "nothing was sent, so no installation id was made")
        context.desktop.screenshot(os.path.join(context.out_dir, "feedback-unavailable.png"))
