import { commands, EVENT, listen } from "./host";

export type Appearance = "light" | "dark";

export function resolveTheme(preference: string, systemDark: boolean): Appearance {
  if (preference === "light" || preference === "dark") return preference;
  return systemDark ? "dark" : "light";
}

function asPreference(value: unknown): string {
  return typeof value === "string" && value !== "" ? value : "system";
}

// Sets data-theme from the system at once, then follows the stored preference and,
// under "system" only, the system's changes. Returns a function that stops following.
export function startTheme(root: HTMLElement = document.documentElement): () => void {
  const query = window.matchMedia("(prefers-color-scheme: dark)");
  let preference = "system";
  let changedByMenu = false;

  const apply = () => {
    root.dataset.theme = resolveTheme(preference, query.matches);
  };
  apply();

  commands.getTheme().then(
    (answer) => {
      // A menu choice that arrived first is newer than the stored value read here.
      if (changedByMenu) return;
      preference = asPreference(answer);
      apply();
    },
    () => {},
  );

  const unlisten = listen(EVENT.themeChanged, (payload) => {
    changedByMenu = true;
    preference = asPreference(payload);
    apply();
  });

  const onSystemChange = () => {
    if (preference === "system") apply();
  };
  query.addEventListener("change", onSystemChange);

  return () => {
    unlisten();
    query.removeEventListener("change", onSystemChange);
  };
}
