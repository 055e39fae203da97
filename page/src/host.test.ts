import { describe, expect, it, vi } from "vitest";
import { installDragRegions, invoke, listen, modKey, shortcutLabel, windowLabel } from "./host";
import { installFakeHost } from "./testing/fakeHost";

describe("invoke", () => {
  it("posts the command with its arguments and yields the answer", async () => {
    const host = installFakeHost({ get_theme: () => "dark" });
    await expect(invoke("get_theme", { x: 1 })).resolves.toBe("dark");
    expect(host.calls).toEqual([{ cmd: "get_theme", args: { x: 1 } }]);
  });

  it("fails with the host's error text", async () => {
    installFakeHost({
      send_feedback: () => {
        throw new Error("Feedback was empty.");
      },
    });
    await expect(invoke("send_feedback")).rejects.toThrow("Feedback was empty.");
  });

  it("refuses a message nested past the host's limit at once, without posting it", async () => {
    const host = installFakeHost({ add_task: () => null });
    const nested = (levels: number) => {
      let value: unknown = [];
      for (let level = 1; level < levels; level++) value = [value];
      return value;
    };
    // The message and its arguments are two levels.
    await expect(invoke("add_task", { title: nested(62) })).resolves.toBe(null);
    for (const levels of [63, 50_000, 1_000_000]) {
      await expect(invoke("add_task", { title: nested(levels) })).rejects.toThrow(
        "A bridge message may nest at most 64 levels deep.",
      );
    }
    expect(host.calls).toHaveLength(1);
  });

  it("fails without throwing when there is no host", async () => {
    await expect(invoke("get_state")).rejects.toThrow();
  });
});

describe("listen", () => {
  it("delivers events until unlistened, and one failing listener does not stop the others", () => {
    const seen: unknown[] = [];
    const stopBad = listen("state-changed", () => {
      throw new Error("boom");
    });
    const stop = listen("state-changed", (payload) => seen.push(payload));
    window.__brenlo_dispatch?.("state-changed", { n: 1 });
    window.__brenlo_dispatch?.("theme-changed", "dark");
    stop();
    stopBad();
    window.__brenlo_dispatch?.("state-changed", { n: 2 });
    expect(seen).toEqual([{ n: 1 }]);
  });

  it("parses the host's JSON text only where something listens", () => {
    const parse = vi.spyOn(JSON, "parse");
    window.__brenlo_dispatch_text?.("theme-changed", '"dark"');
    expect(parse).not.toHaveBeenCalled();
    const seen: unknown[] = [];
    const stop = listen("theme-changed", (payload) => seen.push(payload));
    window.__brenlo_dispatch_text?.("theme-changed", "{");
    window.__brenlo_dispatch_text?.("theme-changed", '"dark"');
    stop();
    parse.mockRestore();
    expect(seen).toEqual(["dark"]);
  });
  it("gives a call's answer and the state-changed for the same change as one value, parsed once", async () => {
    const state = { currentTask: null, laterItems: [{ id: "a", text: "t", status: "pending" }], doneTasks: [] };
    const next = { ...state, laterItems: [] };
    installFakeHost({ add_later_item: () => state });
    const seen: unknown[] = [];
    const stop = listen("state-changed", (payload) => seen.push(payload));
    const parse = vi.spyOn(JSON, "parse");
    const answer = await invoke("add_later_item", { text: "t" });
    window.__brenlo_dispatch_text?.("state-changed", JSON.stringify(state));
    window.__brenlo_dispatch_text?.("state-changed", JSON.stringify(next));
    const parsed = parse.mock.calls.length;
    stop();
    parse.mockRestore();
    expect(answer).toEqual(state);
    expect(seen[0]).toBe(answer);
    expect(seen[1]).toEqual(next);
    expect(parsed).toBe(2);
  });
});

describe("window facts", () => {
  it("falls back to the main window and the standard shortcut texts", () => {
    expect([windowLabel(), shortcutLabel(), modKey()]).toEqual(["main", "⌘⇧Space", "⌘"]);
  });

  it("takes what the shell injected", () => {
    installFakeHost({}, { label: "capture", shortcutLabel: "Ctrl+Shift+Space", modKey: "Ctrl" });
    expect([windowLabel(), shortcutLabel(), modKey()]).toEqual(["capture", "Ctrl+Shift+Space", "Ctrl"]);
  });
});

it("starts a window drag on a primary press inside a drag region only", async () => {
  const host = installFakeHost({ "shell:window.start_dragging": () => null });
  document.body.innerHTML = `<div data-drag-region><span id="inner"></span></div><p id="other"></p>`;
  installDragRegions();
  const press = (id: string, button: number) =>
    document.getElementById(id)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button }));
  press("inner", 2);
  press("other", 0);
  press("inner", 0);
  await vi.waitFor(() => expect(host.calls.map((call) => call.cmd)).toEqual(["shell:window.start_dragging"]));
});
