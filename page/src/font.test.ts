import { describe, expect, it } from "vitest";
import { applyFont, fontStack } from "./font";

describe("fontStack", () => {
  it.each([
    ["Cantarell", '"Cantarell", system-ui, sans-serif'],
    ["Noto Sans, Noto Sans CJK JP", '"Noto Sans", "Noto Sans CJK JP", system-ui, sans-serif'],
    [' My "Odd" \\Font ', '"My \\"Odd\\" \\\\Font", system-ui, sans-serif'],
    ["", ""],
    [" , ", ""],
  ])("%j gives %j", (family, stack) => {
    expect(fontStack(family)).toBe(stack);
  });
});

describe("applyFont", () => {
  it("sets the font variable only when the host named a family", () => {
    const root = document.createElement("html");
    applyFont("", root);
    expect(root.style.getPropertyValue("--font")).toBe("");
    applyFont("DejaVu Sans", root);
    expect(root.style.getPropertyValue("--font")).toBe('"DejaVu Sans", system-ui, sans-serif');
  });
});
