import { hostContrast } from "./host";

// data-contrast "more" while the person asks for more contrast: through the
// web view's prefers-contrast, or through the desktop's high-contrast setting
// as the host reports it (the web view does not map that one itself).
// Returns a function that stops following.
export function startContrast(root: HTMLElement = document.documentElement): () => void {
  const hostAsks = hostContrast() === "more";
  const query = window.matchMedia("(prefers-contrast: more)");
  const apply = () => {
    if (hostAsks || query.matches) root.dataset.contrast = "more";
    else delete root.dataset.contrast;
  };
  apply();
  query.addEventListener("change", apply);
  return () => query.removeEventListener("change", apply);
}
