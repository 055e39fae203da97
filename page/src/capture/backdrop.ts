import { invoke } from "../host";

// Tells the host the panel's surface colour each time the theme turns, so
// that its window shows that colour, not another, before the page paints and
// wherever the desktop cannot show through it.
export function followBackdrop(root: HTMLElement = document.documentElement): () => void {
  let told = "";
  const tell = () => {
    const colour = getComputedStyle(root).getPropertyValue("--capture-surface").trim().toLowerCase();
    if (!/^#[0-9a-f]{6}$/.test(colour) || colour === told) return;
    told = colour;
    invoke("shell:window.set_backdrop", { colour }).catch(() => {
      told = "";
    });
  };
  tell();
  const observer = new MutationObserver(tell);
  observer.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
  return () => observer.disconnect();
}
