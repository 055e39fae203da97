// The panel's box within a window that covers the screen: the configured
// capture window's size, centred across the window, its top at 16 % of the
// monitor's height. The window's top is taken to lie as far below the
// monitor's as the window is shorter than it (GNOME's one bar is at the
// top). The host gives the same box alone the pointer (cover_linux.cpp).
export const PANEL_WIDTH = 640;

export function coverPlacement(
  viewport: { width: number; height: number },
  monitorHeight: number,
): { left: number; top: number } {
  const above = Math.max(0, monitorHeight - viewport.height);
  return {
    left: Math.max(0, Math.trunc((viewport.width - PANEL_WIDTH) / 2)),
    top: Math.max(0, Math.trunc(monitorHeight * 0.16) - above),
  };
}

export function followCover(root: HTMLElement = document.documentElement): () => void {
  const place = () => {
    const { left, top } = coverPlacement({ width: window.innerWidth, height: window.innerHeight }, screen.height);
    root.style.setProperty("--panel-left", `${left}px`);
    root.style.setProperty("--panel-top", `${top}px`);
  };
  place();
  window.addEventListener("resize", place);
  return () => window.removeEventListener("resize", place);
}
