// Written by the build step src/shell/tools/command_list.cpp from the program's
// command table; do not edit. After changing a command, write it anew with
//   cmake --build BUILD --target brenlo_commands_gen
import type { AppState, ReminderConfig, SaveStatus } from "./types";

export type Call = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

// Every command the program answers, by name.
export const commandNames = [
  "get_state",
  "set_current_task",
  "start_task_timer",
  "interrupt_current_task",
  "complete_current_task",
  "clear_done_tasks",
  "add_later_item",
  "promote_later_item",
  "edit_later_item",
  "drop_later_item",
  "get_save_status",
  "get_reminder",
  "set_reminder",
  "get_theme",
  "send_feedback",
  "close_capture",
] as const;

// One function per command, its arguments in the order the program decodes them.
export function commandClient(call: Call) {
  return {
    getState: () => call<AppState>("get_state"),
    setCurrentTask: (title: string) => call<AppState>("set_current_task", { title }),
    startTaskTimer: (minutes: number) => call<AppState>("start_task_timer", { minutes }),
    interruptCurrentTask: () => call<AppState>("interrupt_current_task"),
    completeCurrentTask: () => call<AppState>("complete_current_task"),
    clearDoneTasks: () => call<AppState>("clear_done_tasks"),
    addLaterItem: (text: string) => call<AppState>("add_later_item", { text }),
    promoteLaterItem: (id: string) => call<AppState>("promote_later_item", { id }),
    editLaterItem: (id: string, text: string) => call<AppState>("edit_later_item", { id, text }),
    dropLaterItem: (id: string) => call<AppState>("drop_later_item", { id }),
    getSaveStatus: () => call<SaveStatus>("get_save_status"),
    getReminder: () => call<ReminderConfig>("get_reminder"),
    setReminder: (enabled: boolean, time: string) => call<ReminderConfig>("set_reminder", { enabled, time }),
    getTheme: () => call<string>("get_theme"),
    sendFeedback: (message: string, kind: string, locale: string) => call<null>("send_feedback", { message, kind, locale }),
    closeCapture: () => call<null>("close_capture"),
  };
}
