// Written by the build step src/tools/command_list.cpp from the program's
// command table; do not edit. After changing a command, write it anew with
//   cmake --build BUILD --target brenlo_commands_gen
import { invoke } from "./host";
import type { AppState, FeedbackService, ReminderConfig, SaveStatus } from "./types";

// One function per command, its arguments in the order the program decodes them.
export const commands = {
  getState: () => invoke<AppState>("get_state"),
  setCurrentTask: (title: string) => invoke<AppState>("set_current_task", { title }),
  startTaskTimer: (minutes: number) => invoke<AppState>("start_task_timer", { minutes }),
  interruptCurrentTask: () => invoke<AppState>("interrupt_current_task"),
  completeCurrentTask: () => invoke<AppState>("complete_current_task"),
  clearDoneTasks: () => invoke<AppState>("clear_done_tasks"),
  addLaterItem: (text: string) => invoke<AppState>("add_later_item", { text }),
  promoteLaterItem: (id: string) => invoke<AppState>("promote_later_item", { id }),
  editLaterItem: (id: string, text: string) => invoke<AppState>("edit_later_item", { id, text }),
  dropLaterItem: (id: string) => invoke<AppState>("drop_later_item", { id }),
  getSaveStatus: () => invoke<SaveStatus>("get_save_status"),
  getReminder: () => invoke<ReminderConfig>("get_reminder"),
  setReminder: (enabled: boolean, time: string) => invoke<ReminderConfig>("set_reminder", { enabled, time }),
  getTheme: () => invoke<string>("get_theme"),
  sendFeedback: (message: string, kind: string, locale: string) =>
    invoke<null>("send_feedback", { message, kind, locale }),
  getFeedbackService: () => invoke<FeedbackService>("get_feedback_service"),
  closeCapture: () => invoke<null>("close_capture"),
};
