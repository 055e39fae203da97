import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../testing/fakeHost";
import { followBackdrop } from "./backdrop";

describe("followBackdrop", () => {
  afterEach(() => {
    removeFakeHost();
    document.body.replaceChildren();
  });

  it("names the surface at once and again only when the theme changes it", async () => {
    const host = installFakeHost({ "shell:window.set_backdrop": () => null }, { label: "capture" });
    const root = document.body.appendChild(document.createElement("div"));
    root.style.setProperty("--capture-surface", "#FFFDF8");
    const stop = followBackdrop(root);
    await vi.waitFor(() => expect(host.callsOf("shell:window.set_backdrop")).toEqual([{ colour: "#fffdf8" }]));

    root.style.setProperty("--capture-surface", "#20242a");
    root.dataset.theme = "dark";
    await vi.waitFor(() => expect(host.callsOf("shell:window.set_backdrop")).toHaveLength(2));
    expect(host.callsOf("shell:window.set_backdrop")[1]).toEqual({ colour: "#20242a" });

    // A theme change that leaves the colour, and a colour the host cannot read, send nothing.
    root.dataset.theme = "light";
    root.style.setProperty("--capture-surface", "rgb(1, 2, 3)");
    root.dataset.theme = "dark";
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(host.callsOf("shell:window.set_backdrop")).toHaveLength(2);

    stop();
    root.style.setProperty("--capture-surface", "#000000");
    root.dataset.theme = "light";
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(host.callsOf("shell:window.set_backdrop")).toHaveLength(2);
  });
});
