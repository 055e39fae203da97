import { expect, it } from "vitest";
import { checkForUpdatesQuietly } from "./updater";
import { installFakeHost } from "./testing/fakeHost";

const fail = () => {
  throw new Error("offline");
};

it.each([
  ["no update", () => null, () => null, ["shell:updater.check"]],
  [
    "an update",
    () => ({ version: "0.2.0" }),
    () => null,
    ["shell:updater.check", "shell:updater.download_and_install"],
  ],
  ["a failing check", fail, () => null, ["shell:updater.check"]],
  [
    "a failing install",
    () => ({ version: "0.2.0" }),
    fail,
    ["shell:updater.check", "shell:updater.download_and_install"],
  ],
])("with %s it installs only what the check reported and never fails", async (_, check, install, cmds) => {
  const host = installFakeHost({ "shell:updater.check": check, "shell:updater.download_and_install": install });
  await expect(checkForUpdatesQuietly()).resolves.toBeUndefined();
  expect(host.calls.map((call) => call.cmd)).toEqual(cmds);
});
