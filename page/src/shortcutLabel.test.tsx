import { describe, expect, it } from "vitest";
import { act } from "@testing-library/preact";
import { Later } from "./later/Later";
import { Now } from "./now/Now";
import { installFakeHost, state, task } from "./testing/fakeHost";
import { flush, renderView } from "./testing/harness";

const shown = () => Array.from(document.querySelectorAll("kbd")).map((k) => k.textContent);

// The desktop may bind other keys than Ctrl+Shift+Space, before this page
// loaded or while it is open; the page shows the keys that work.
describe("the capture shortcut's keys", () => {
  it("shows the injected label, then the keys the host says were bound, asked once and followed after", async () => {
    const host = installFakeHost(
      { "shell:shortcut.label": () => "Meta+Alt+N", get_reminder: () => ({ enabled: false, time: "09:00" }) },
      { label: "main", shortcutLabel: "Ctrl+Shift+Space", modKey: "Ctrl" },
    );
    renderView(Now, state({ currentTask: task() }));
    expect(shown()).toEqual(["Ctrl+Shift+Space"]);
    await flush();
    expect(shown()).toEqual(["Meta+Alt+N"]);

    renderView(Later, state());
    await flush();
    expect(shown()).toEqual(["Meta+Alt+N", "Meta+Alt+N"]);
    expect(host.callsOf("shell:shortcut.label")).toHaveLength(1);

    await act(() => host.emit("shortcut-changed", "Ctrl+Alt+Space"));
    expect(shown()).toEqual(["Ctrl+Alt+Space", "Ctrl+Alt+Space"]);
    // Nothing usable in the event: the keys stay.
    await act(() => host.emit("shortcut-changed", ""));
    expect(shown()).toEqual(["Ctrl+Alt+Space", "Ctrl+Alt+Space"]);
  });
});
