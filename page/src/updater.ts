import { invoke } from "./host";

// Installs an available update in the background; the new version runs from the
// next start. Nothing is shown or retried when any step fails.
export async function checkForUpdatesQuietly(): Promise<void> {
  try {
    const update = await invoke("shell:updater.check", {});
    if (update) await invoke("shell:updater.download_and_install", {});
  } catch {
    // Quiet by design.
  }
}
