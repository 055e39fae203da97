import { beforeEach, describe, expect, it, vi } from "vitest";
import { resolveTheme, startTheme } from "./theme";
import { deferred, installFakeHost } from "./testing/fakeHost";

it.each([
  ["light", true, "light"],
  ["dark", false, "dark"],
  ["system", true, "dark"],
  ["system", false, "light"],
  ["", true, "dark"],
  ["sepia", false, "light"],
] as const)("preference %j with a dark system %s resolves to %s", (preference, systemDark, theme) => {
  expect(resolveTheme(preference, systemDark)).toBe(theme);
});

describe("startTheme", () => {
  let systemDark: boolean;
  let changeListeners: (() => void)[];
  const root = document.documentElement;

  const setSystem = (dark: boolean) => {
    systemDark = dark;
    changeListeners.forEach((listener) => listener());
  };

  beforeEach(() => {
    systemDark = false;
    changeListeners = [];
    vi.spyOn(window, "matchMedia").mockImplementation(
      () =>
        ({
          get matches() {
            return systemDark;
          },
          addEventListener: (_: string, listener: () => void) => changeListeners.push(listener),
          removeEventListener: () => {},
        }) as unknown as MediaQueryList,
    );
    delete root.dataset.theme;
  });

  it("follows the system first, then the stored preference, and the system only under system", async () => {
    const stored = deferred<string>();
    installFakeHost({ get_theme: () => stored.promise });
    setSystem(true);
    const stop = startTheme();
    expect(root.dataset.theme).toBe("dark");

    stored.resolve("light");
    await vi.waitFor(() => expect(root.dataset.theme).toBe("light"));
    setSystem(false);
    setSystem(true);
    expect(root.dataset.theme).toBe("light");

    window.__brenlo_dispatch?.("theme-changed", "system");
    expect(root.dataset.theme).toBe("dark");
    setSystem(false);
    expect(root.dataset.theme).toBe("light");

    window.__brenlo_dispatch?.("theme-changed", "dark");
    expect(root.dataset.theme).toBe("dark");
    window.__brenlo_dispatch?.("theme-changed", "");
    expect(root.dataset.theme).toBe("light");
    setSystem(true);
    expect(root.dataset.theme).toBe("dark");
    stop();
  });

  it("keeps the system appearance when get_theme fails or answers empty text", async () => {
    const host = installFakeHost({
      get_theme: () => {
        throw new Error("no store");
      },
    });
    setSystem(true);
    const stop = startTheme();
    await vi.waitFor(() => expect(host.calls).toHaveLength(1));
    await Promise.resolve();
    expect(root.dataset.theme).toBe("dark");
    stop();

    host.answers.get_theme = () => "";
    setSystem(false);
    const stopAgain = startTheme();
    await vi.waitFor(() => expect(host.calls).toHaveLength(2));
    setSystem(true);
    expect(root.dataset.theme).toBe("dark");
    stopAgain();
  });

  it("does not let a late get_theme answer undo a menu choice", async () => {
    const stored = deferred<string>();
    installFakeHost({ get_theme: () => stored.promise });
    const stop = startTheme();
    window.__brenlo_dispatch?.("theme-changed", "dark");
    stored.resolve("light");
    await stored.promise;
    await Promise.resolve();
    expect(root.dataset.theme).toBe("dark");
    stop();
  });
});
