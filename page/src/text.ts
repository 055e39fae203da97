// The host trims by the Unicode White_Space property; String.prototype.trim differs
// (it strips U+FEFF and keeps U+0085), so the page uses the same rule as the host.
const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function trimText(text: string): string {
  return text.replace(EDGE_SPACE, "");
}

export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const secs = String(whole % 60).padStart(2, "0");
  if (hours > 0) return `${hours}:${String(minutes).padStart(2, "0")}:${secs}`;
  return `${minutes}:${secs}`;
}

// Made on first use: setting up the date formatter costs the web view a
// noticeable moment, which the page's start should not pay for a list that is
// not yet shown.
let doneTimeFormat: Intl.DateTimeFormat | undefined;

export function formatDoneTime(timestamp: string): string {
  const millis = Date.parse(timestamp);
  if (Number.isNaN(millis)) return "";
  doneTimeFormat ??= new Intl.DateTimeFormat("en-US", {
    month: "short",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
    hour12: true,
  });
  return doneTimeFormat.format(millis);
}

export function durationLabel(minutes: number): string {
  return minutes === 60 ? "1 hour" : `${minutes} min`;
}
