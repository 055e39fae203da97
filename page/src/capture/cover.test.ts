import { describe, expect, it } from "vitest";
import { coverPlacement } from "./cover";

describe("coverPlacement", () => {
  it.each([
    // GNOME's bar of 32 px at the top of a 1280 x 800 monitor: the card's top at 128 px of the monitor.
    [{ width: 1280, height: 768 }, 800, { left: 320, top: 96 }],
    // The whole monitor, and an odd width truncated like the host's box.
    [{ width: 1281, height: 800 }, 800, { left: 320, top: 128 }],
    // A bar taller than 16 % of the monitor: the panel stays at the window's top.
    [{ width: 1280, height: 600 }, 800, { left: 320, top: 0 }],
    // A window narrower than the panel.
    [{ width: 500, height: 768 }, 800, { left: 0, top: 96 }],
  ])("places the panel in %j on a monitor %i high", (viewport, monitorHeight, expected) => {
    expect(coverPlacement(viewport, monitorHeight)).toEqual(expected);
  });
});
