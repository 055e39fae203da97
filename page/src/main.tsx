import { render } from "preact";
import { hostPlatform, installDragRegions, windowLabel } from "./host";
import { startTheme } from "./theme";
import { App } from "./shell/App";
import { Capture } from "./capture/Capture";
import "../style.css";

const label = windowLabel();
document.documentElement.dataset.window = label;
const platform = hostPlatform();
if (platform) document.documentElement.dataset.platform = platform;
startTheme();

if (label !== "capture") {
  import("./updater").then((updater) => updater.checkForUpdatesQuietly()).catch(() => {});
  installDragRegions();
}

const root = document.getElementById("root");
if (root) render(label === "capture" ? <Capture /> : <App />, root);
