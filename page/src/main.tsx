import { render } from "preact";
import { firstState, hostFontFamily, hostPlatform, hostSurface, installDragRegions, windowLabel } from "./host";
import { applyFont } from "./font";
import { checkForUpdatesQuietly } from "./updater";
import { startTheme } from "./theme";
import { startContrast } from "./contrast";
import { EMPTY_STATE } from "./types";
import { App } from "./shell/App";
import { Capture } from "./capture/Capture";
import { followBackdrop } from "./capture/backdrop";
import { followCover } from "./capture/cover";
import "../style.css";

const label = windowLabel();
document.documentElement.dataset.window = label;
const platform = hostPlatform();
if (platform) document.documentElement.dataset.platform = platform;
const surface = hostSurface();
if (surface) document.documentElement.dataset.surface = surface;
applyFont(hostFontFamily());
startTheme();
startContrast();
if (label === "capture") followBackdrop();
if (label === "capture" && surface === "cover") followCover();

if (label !== "capture") installDragRegions();

const root = document.getElementById("root");
if (root && label === "capture") {
  render(<Capture />, root);
} else if (root) {
  // The frame is drawn once the first state is here, so that the first frame
  // the window shows holds it.
  firstState().then(
    (state) => render(<App firstState={state} />, root),
    () => render(<App firstState={EMPTY_STATE} />, root),
  );
}

// After the first state is asked for, so that it is answered first.
if (label !== "capture") void checkForUpdatesQuietly();
