// The records as the program writes them, from its own field tables.
export type { AppState, FocusTask, LaterItem, ReminderConfig } from "./contract.gen";
import type { AppState, FocusTask } from "./contract.gen";

// Whether the host's changes reach the store file; reason says why not.
export interface SaveStatus {
  saved: boolean;
  reason?: string;
}

// Whether this build can send a note, and where else the person may send one when it cannot.
export interface FeedbackService {
  available: boolean;
  elsewhere?: string;
}

export type FeedbackKind = "general" | "idea" | "bug";

export type Tab = "later" | "now" | "done";

export const EMPTY_STATE: AppState = { currentTask: null, laterItems: [], doneTasks: [] };

export function activeTask(state: AppState): FocusTask | null {
  const task = state.currentTask;
  return task && task.status === "active" ? task : null;
}

export interface ViewProps {
  state: AppState;
  setState: (state: AppState) => void;
  selectTab: (tab: Tab) => void;
}
