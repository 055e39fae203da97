// Written by the build step src/tools/command_list.cpp from the program's
// records, events and limits; do not edit. After changing one, write it anew with
//   cmake --build BUILD --target brenlo_commands_gen

export interface FocusTask {
  id: string;
  title: string;
  status: string;
  createdAt: string;
  completedAt?: string;
  timerMinutes?: number;
  timerStartedAt?: string;
  fromLater: boolean;
}

export interface LaterItem {
  id: string;
  text: string;
  status: string;
  createdAt: string;
  reviewedAt?: string;
}

export interface AppState {
  currentTask: FocusTask | null;
  laterItems: LaterItem[];
  doneTasks: FocusTask[];
  lastReviewedAt?: string;
}

export interface ReminderConfig {
  enabled: boolean;
  time: string;
  lastFired?: string;
}

// The events the host raises, by the page's name for each.
export const EVENT = {
  stateChanged: "state-changed",
  themeChanged: "theme-changed",
  captureOpened: "capture-opened",
  openReview: "open-review",
  openFeedback: "open-feedback",
  saveStatus: "save-status",
  shortcutChanged: "shortcut-changed",
} as const;
export type HostEvent = (typeof EVENT)[keyof typeof EVENT];

// Characters a thought, a title or a note may hold, white space around it aside.
export const TEXT_LIMIT = 10000;
// How deeply a message to the host may nest.
export const MESSAGE_DEPTH_LIMIT = 64;
