import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { FeedbackSheet } from "./FeedbackSheet";
import { deferred, installFakeHost } from "../testing/fakeHost";
import { flush } from "../testing/harness";

let setOpen: (open: boolean) => void = () => {};
function Frame() {
  const [open, set] = useState(true);
  setOpen = set;
  return <FeedbackSheet open={open} onClose={() => set(false)} />;
}

const input = () => document.querySelector<HTMLTextAreaElement>(".sheet__input")!;
const sendButton = () => document.querySelector<HTMLButtonElement>(".sheet__actions .pill:not(.pill--ghost)")!;
const isOpen = () => document.querySelector(".sheet") !== null;
const type = (text: string) => fireEvent.input(input(), { target: { value: text } });
const advance = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("feedback sheet", () => {
  it("draws nothing while closed, and opens with General, an empty note and focus after 30 ms", async () => {
    installFakeHost();
    render(<FeedbackSheet open={false} onClose={() => {}} />);
    expect(isOpen()).toBe(false);
    render(<Frame />);
    expect(screen.getByText("Send feedback").className).toBe("sheet__eyebrow");
    const chips = Array.from(document.querySelectorAll(".sheet__kinds button"));
    expect(chips.map((chip) => [chip.textContent, chip.className])).toEqual([
      ["General", "chip chip--on"],
      ["Idea", "chip"],
      ["Bug", "chip"],
    ]);
    expect(input().placeholder).toBe("What's working, what's not, what you wish it did…");
    expect(Number(input().rows)).toBe(4);
    expect(screen.getByText(/^Only this note is sent/).className).toBe("sheet__privacy");
    // Brenlo runs on more than Macs: the note names none.
    expect(screen.getByText(/^Only this note is sent/).textContent).toBe(
      "Only this note is sent — your thoughts and Later box stay on this computer.",
    );
    expect(document.activeElement).not.toBe(input());
    await advance(30);
    expect(document.activeElement).toBe(input());
  });

  it("counts a long note as the host does and will not send one past the limit", () => {
    const host = installFakeHost();
    render(<Frame />);
    const count = () => document.querySelector("#sheet-count")!.textContent;
    type("x".repeat(9_499));
    expect(count()).toBe("");
    // Emoji are two UTF-16 units but one character; white space around is not counted.
    type(`  ${"😀".repeat(10_000)}\n`);
    expect(count()).toBe("10,000 of 10,000 characters");
    expect(sendButton().disabled).toBe(false);
    type(`${"😀".repeat(10_000)}ab`);
    expect(count()).toBe("This note is 10,002 characters; the limit is 10,000.");
    expect(input().getAttribute("aria-invalid")).toBe("true");
    expect(input().getAttribute("aria-describedby")).toBe("sheet-count");
    expect(sendButton().disabled).toBe(true);
    fireEvent.keyDown(input(), { key: "Enter", ctrlKey: true });
    expect(host.callsOf("send_feedback")).toEqual([]);
  });

  it("keeps Send disabled for a blank note, and Ctrl+Enter then sends nothing", () => {
    const host = installFakeHost();
    render(<Frame />);
    type(" \n\t ");
    expect(sendButton().disabled).toBe(true);
    fireEvent.keyDown(input(), { key: "Enter", ctrlKey: true });
    expect(host.callsOf("send_feedback")).toEqual([]);
  });

  it.each([
    ["Ctrl+Enter", { ctrlKey: true }],
    ["⌘+Enter", { metaKey: true }],
    ["Shift+Enter", { shiftKey: true }],
  ])("%s sends the trimmed note once, with kind and locale", async (_, modifiers) => {
    const answer = deferred<null>();
    const host = installFakeHost({ send_feedback: () => answer.promise });
    render(<Frame />);
    fireEvent.click(screen.getByText("Idea"));
    type("\n  The ring is lovely.\nMore sounds?  \n");
    fireEvent.keyDown(input(), { key: "Enter", ...modifiers });
    fireEvent.keyDown(input(), { key: "Enter", ...modifiers });
    await flush();
    expect(host.callsOf("send_feedback")).toEqual([
      { message: "The ring is lovely.\nMore sounds?", kind: "idea", locale: navigator.language },
    ]);
    expect(sendButton().textContent).toBe("Sending…");
    expect(sendButton().disabled).toBe(true);
  });

  it("shows the error line on failure, hides it while resending, and closes 1,100 ms after success", async () => {
    const attempts = [deferred<null>(), deferred<null>()];
    const host = installFakeHost({ send_feedback: () => attempts[host.callsOf("send_feedback").length - 1].promise });
    render(<Frame />);
    fireEvent.click(screen.getByText("Bug"));
    type("It froze");
    fireEvent.click(sendButton());
    attempts[0].reject(new Error("Feedback service answered 500."));
    await flush();
    expect(screen.getByText("Couldn't send. Check your connection and try again.").className).toBe("sheet__error");
    expect(input().value).toBe("It froze");
    expect(document.querySelector(".chip--on")?.textContent).toBe("Bug");

    fireEvent.click(sendButton());
    await flush();
    expect(document.querySelector(".sheet__error")).toBeNull();
    expect(sendButton().textContent).toBe("Sending…");
    attempts[1].resolve(null);
    await flush();
    expect(document.querySelector(".sheet__card")?.textContent).toBe("Thanks — sent.");
    expect(screen.getByText("Thanks — sent.").className).toBe("sheet__done");
    await advance(1099);
    expect(isOpen()).toBe(true);
    await advance(1);
    expect(isOpen()).toBe(false);

    await act(() => setOpen(true));
    expect(input().value).toBe("");
    expect(document.querySelector(".chip--on")?.textContent).toBe("General");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(input(), { key: "Escape" })],
    ["Cancel", () => fireEvent.click(screen.getByText("Cancel"))],
    ["a press on the backdrop", () => fireEvent.mouseDown(document.querySelector(".sheet")!)],
  ])("closes on %s", (_, close) => {
    installFakeHost();
    render(<Frame />);
    close();
    expect(isOpen()).toBe(false);
  });

  it("stays open for a press inside the card", () => {
    installFakeHost();
    render(<Frame />);
    fireEvent.mouseDown(input());
    fireEvent.mouseUp(document.querySelector(".sheet")!);
    fireEvent.click(document.querySelector(".sheet")!);
    expect(isOpen()).toBe(true);
  });

  it("drops the focus move when closed within 30 ms, and a late answer touches only the closed sheet", async () => {
    const answer = deferred<null>();
    installFakeHost({ send_feedback: () => answer.promise });
    render(<Frame />);
    type("Hello");
    fireEvent.click(sendButton());
    fireEvent.click(screen.getByText("Cancel"));
    await advance(30);
    expect(document.activeElement).toBe(document.body);
    await act(() => setOpen(true));
    answer.resolve(null);
    await flush();
    await advance(1100);
    expect(isOpen()).toBe(true);
    expect(sendButton().textContent).toBe("Send");
  });

  it("is a modal dialog that gives the focus back to where it came from, or to Send feedback", async () => {
    installFakeHost();
    document.body.innerHTML = `<button class="appfoot__btn">Send feedback</button><button id="opener">Open</button>`;
    const opener = document.getElementById("opener")!;
    opener.focus();
    const view = render(<Frame />);
    const dialog = screen.getByRole("dialog");
    expect([dialog.getAttribute("aria-modal"), dialog.getAttribute("aria-label")]).toEqual(["true", "Send feedback"]);
    expect(document.activeElement).toBe(dialog);
    await advance(30);
    expect(document.activeElement).toBe(input());
    await act(() => setOpen(false));
    expect(document.activeElement).toBe(opener);

    // The opener is gone (the frame changed meanwhile): the footer's button takes it.
    await act(() => setOpen(true));
    opener.remove();
    await act(() => setOpen(false));
    expect(document.activeElement?.textContent).toBe("Send feedback");
    view.unmount();
  });

  it.each([
    [
      "names where to send it instead",
      { available: false, elsewhere: "notes@example.org" },
      "This copy of Brenlo was built without a feedback service, so it can't send notes. You can send yours to notes@example.org instead.",
    ],
    [
      "keeps the note while it stays open",
      { available: false },
      "This copy of Brenlo was built without a feedback service, so it can't send notes. Your note stays here until you close this.",
    ],
  ])("a build without a service says so before anything is typed and %s", async (_, service, said) => {
    const host = installFakeHost({ get_feedback_service: () => service, send_feedback: () => null });
    render(<Frame />);
    await flush();
    expect(document.querySelector(".sheet__unavailable")?.textContent).toBe(said);
    expect(input().getAttribute("aria-describedby")).toBe("sheet-unavailable sheet-count");
    expect(document.querySelector(".sheet__kinds")).toBeNull();
    expect(document.querySelector(".sheet__privacy")).toBeNull();
    expect(Array.from(document.querySelectorAll(".sheet__actions button")).map((b) => b.textContent)).toEqual([
      "Close",
    ]);
    type("The ring is lovely.");
    fireEvent.keyDown(input(), { key: "Enter", ctrlKey: true });
    await flush();
    expect(host.callsOf("send_feedback")).toEqual([]);
    expect(document.querySelector(".sheet__error")).toBeNull();
    expect(input().value).toBe("The ring is lovely.");
  });

  it("offers Send where the build has a service", async () => {
    installFakeHost({ get_feedback_service: () => ({ available: true }) });
    render(<Frame />);
    await flush();
    expect(document.querySelector(".sheet__unavailable")).toBeNull();
    expect(sendButton().textContent).toBe("Send");
  });
});
