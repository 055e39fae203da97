import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen } from "@testing-library/preact";
import type { ComponentType } from "preact";
import { installFakeHost, item, state, task, type FakeHost } from "../testing/fakeHost";
import { flush, renderView } from "../testing/harness";
import type { ViewProps } from "../types";

// The host module keeps what it was told for the whole page; each case loads a fresh one.
let Later: ComponentType<ViewProps>;
let Now: ComponentType<ViewProps>;
beforeEach(async () => {
  vi.resetModules();
  ({ Later } = await import("../later/Later"));
  ({ Now } = await import("../now/Now"));
});

const gnomeFix = {
  kind: "bind",
  keys: "Ctrl+Shift+Space",
  page: "Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts",
  command: "brenlo capture",
};
const cues = () => Array.from(document.querySelectorAll(".stashcue")).map((cue) => cue.textContent);

function open(answers: Record<string, (args: Record<string, unknown>) => unknown>): FakeHost {
  const host = installFakeHost(
    { "shell:shortcut.label": () => null, get_reminder: () => ({ enabled: false, time: "09:00" }), ...answers },
    { label: "main", shortcutLabel: null, modKey: "Ctrl" },
  );
  renderView(Later, state({ laterItems: [item("a", "Call the bank")] }));
  renderView(Now, state({ currentTask: task({ timerMinutes: 0 }) }));
  return host;
}

describe("the stash cue without a bound shortcut", () => {
  it("says so in one line and sets the keys in GNOME's settings with one click; every cue follows", async () => {
    const host = open({
      "shell:shortcut.fix": () => gnomeFix,
      "shell:shortcut.bind": () => ({ outcome: "added", keys: "Ctrl+Shift+Space" }),
    });
    await flush();
    expect(cues()).toEqual([
      "No shortcut is set for stashing. Set Ctrl+Shift+Space",
      "No shortcut is set for stashing. Set Ctrl+Shift+Space",
    ]);
    expect(document.querySelectorAll("kbd")).toHaveLength(0);
    expect(host.callsOf("shell:shortcut.fix")).toHaveLength(1);

    const buttons = screen.getAllByRole("button", { name: "Set Ctrl+Shift+Space" });
    expect(buttons[0]?.className).toBe("linkbtn stashcue__fix");
    buttons[0]?.focus();
    fireEvent.click(buttons[0]);
    await flush();
    expect(host.callsOf("shell:shortcut.bind")).toHaveLength(1);
    expect(cues()).toEqual(["Ctrl+Shift+Space to stash another", "Ctrl+Shift+Space to stash a stray thought"]);
    // The keyboard stays where the button was, on the cue that now names the keys.
    expect(document.activeElement).toBe(document.querySelector(".stashcue"));
  });

  it("names the binding that holds the keys, changes nothing and says where to pick others", async () => {
    open({
      "shell:shortcut.fix": () => gnomeFix,
      "shell:shortcut.bind": () => ({ outcome: "taken", keys: "", holder: "Switch windows" }),
    });
    await flush();
    fireEvent.click(screen.getAllByRole("button", { name: "Set Ctrl+Shift+Space" })[0]);
    await flush();
    expect(cues()[0]).toBe(
      "Ctrl+Shift+Space is already used by “Switch windows”. Give other keys to brenlo capture in " +
        "Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts.",
    );
    expect(document.querySelector(".stashcue__command")?.tagName).toBe("CODE");
    expect(document.activeElement).toBe(document.querySelector(".stashcue"));
    expect(document.querySelectorAll("kbd")).toHaveLength(0);
  });

  it("says why when the settings could not be changed, and a rejected call counts as that", async () => {
    open({ "shell:shortcut.fix": () => gnomeFix, "shell:shortcut.bind": () => Promise.reject(new Error("no host")) });
    await flush();
    fireEvent.click(screen.getAllByRole("button", { name: "Set Ctrl+Shift+Space" })[0]);
    await flush();
    expect(cues()[0]).toBe(
      "Couldn't set the shortcut: no host. Give keys to brenlo capture in " +
        "Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts.",
    );
  });

  it("elsewhere names the desktop's settings page and the command, with no button", async () => {
    open({
      "shell:shortcut.fix": () => ({
        kind: "settings",
        keys: "Ctrl+Shift+Space",
        page: "Settings → Keyboard → Application Shortcuts",
        command: "/opt/brenlo/bin/brenlo capture",
      }),
    });
    await flush();
    expect(cues()[0]).toBe(
      "No shortcut is set for stashing. Give keys to /opt/brenlo/bin/brenlo capture in " +
        "Settings → Keyboard → Application Shortcuts.",
    );
    expect(document.querySelector(".stashcue__fix")).toBeNull();
  });

  it("follows the keys as the desktop binds and removes them", async () => {
    const host = open({ "shell:shortcut.fix": () => ({ ...gnomeFix, kind: "settings", page: "" }) });
    await flush();
    expect(cues()[1]).toBe(
      "No shortcut is set for stashing. Give keys to brenlo capture in your desktop's keyboard settings.",
    );
    await act(() => host.emit("shortcut-changed", "Alt+Super+N"));
    expect(cues()).toEqual(["Alt+Super+N to stash another", "Alt+Super+N to stash a stray thought"]);
    await act(() => host.emit("shortcut-changed", null));
    await flush();
    expect(document.querySelectorAll("kbd")).toHaveLength(0);
    expect(host.callsOf("shell:shortcut.fix")).toHaveLength(1);
  });
});
