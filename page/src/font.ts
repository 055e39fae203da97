// Naming the desktop's interface font outright spares the web view its costly
// search for system-ui on the first layout; system-ui and sans-serif stay
// behind it, so missing glyphs fall back exactly as before.
export function fontStack(family: string): string {
  const names = family
    .split(",")
    .map((name) => name.trim())
    .filter((name) => name !== "")
    .map((name) => `"${name.replace(/["\\]/g, "\\$&")}"`);
  return names.length === 0 ? "" : [...names, "system-ui", "sans-serif"].join(", ");
}

export function applyFont(family: string, root: HTMLElement = document.documentElement): void {
  const stack = fontStack(family);
  if (stack) root.style.setProperty("--font", stack);
}
