#pragma once
// The daily reminder: the rule that says when it is due, the tick that posts
// the notification, the thread that ticks, and its two commands.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/records.hpp"
#include "core/router.hpp"

namespace brenlo {

inline constexpr const char* reminder_title = "Brenlo";

// True when `minute_of_day` is at or after the time of day written in `time`
// ("H:M", each piece an unsigned decimal, white space around it allowed).
// A text that does not read as a time is never due.
bool reminder_due_at(std::string_view time, unsigned minute_of_day);

// "Time to look back — 3 thoughts waiting".
std::string reminder_body(std::size_t pending_count);

ReminderConfig get_reminder(const AppContext& app);
ReminderConfig set_reminder(const AppContext& app, bool enabled, const std::string& time);

// One check: posts the notification through the main thread when the reminder
// is on, has not fired today, is due and thoughts are waiting.
void tick_reminder(const AppContext& app);

// Held by tick_reminder and set_reminder from loading the reminder record to
// saving it, so that neither undoes what the other saved in between.
std::mutex& reminder_record_lock();

struct ReminderSchedule {
    std::chrono::milliseconds interval = std::chrono::seconds(30);
    // Asked before every sleep; the application's thread never stops.
    std::function<bool()> keep_running = [] { return true; };
};

// Sleeps, ticks, and again, while the schedule says so. Runs on the caller's thread.
void run_reminder_loop(const AppContext& app, const ReminderSchedule& schedule);

// Starts the reminder thread with its own copy of the context and returns at
// once. False when the thread could not be created.
bool start_reminder_scheduler(const AppContext& app, ReminderSchedule schedule = {});

// get_reminder and set_reminder.
CommandTable reminder_commands();

} // namespace brenlo
