/*
 * Posts a notice about waiting thoughts once the configured time of day has come. A background
 * loop sleeps and ticks; a tick loads the stored record, checks it against the local clock and the
 * pending count, and hands the notice to the main thread. Ticks and set_reminder both write
 * last_fired, the date already dealt with, under one mutex.
 */
#include "core/reminder.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "core/store.hpp"
#include "core/text.hpp"

namespace brenlo {
namespace {

// An optional single "+", then one or more ASCII digits, fitting 32 bits.
std::optional<std::uint32_t> read_unsigned(std::string_view piece) {
    // Trimming comes before the sign check, so " +7 " reads as 7, while "+ 7" and "++7" are
    // refused in the loop.
    piece = trim_unicode(piece);
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
    }
    if (piece.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the next multiplication starts below 2^32 and the 64-bit
        // value cannot wrap, however long the text.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::size_t count_pending(const AppState& state) {
    return static_cast<std::size_t>(
        std::count_if(state.later_items.begin(), state.later_items.end(),
                      [](const LaterItem& item) { return item.status == ThoughtStatus::pending; }));
}

// A failing hand-over to the main thread must not keep the day from counting as fired.
void post_quietly(const AppContext& app, Task task) {
    if (!app.post_main) {
        return;
    }
    try {
        app.post_main(std::move(task));
    } catch (...) {
    }
}

} // namespace

bool reminder_due_at(std::string_view time, unsigned minute_of_day) {
    const auto colon = time.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const auto rest = time.substr(colon + 1);
    const auto hours = read_unsigned(time.substr(0, colon));
    // A second colon ends the minutes: "18:30:59" reads as 18 and 30, minute 18 * 60 + 30 = 1110.
    const auto minutes = read_unsigned(rest.substr(0, rest.find(':')));
    if (!hours || !minutes || *hours > 23 || *minutes > 59) {
        return false;
    }
    return minute_of_day >= *hours * 60 + *minutes;
}

std::string reminder_body(std::size_t pending_count) {
    return "Time to look back \u2014 " + std::to_string(pending_count) +
           (pending_count == 1 ? " thought" : " thoughts") + " waiting";
}

std::mutex& reminder_record_lock() {
    static std::mutex lock;
    return lock;
}

ReminderConfig get_reminder(const AppContext& app) { return store::load_reminder(app); }

ReminderConfig set_reminder(const AppContext& app, bool enabled, const std::string& time) {
    ReminderConfig config;
    {
        std::lock_guard guard(reminder_record_lock());
        config = store::load_reminder(app);
        config.enabled = enabled;
        if (!trim_unicode(time).empty()) {
            config.time = time;
        }
        const LocalMoment moment = app.local_time(app.now());
        // A time already past counts as fired, so saving does not set off a notice at once; a
        // later one clears the mark so that today can still fire. At 19:00 (minute 1140), "18:00"
        // (1080) waits for tomorrow and "20:00" (1200) fires today.
        if (reminder_due_at(config.time, moment.minute_of_day)) {
            config.last_fired = moment.date;
        } else {
            config.last_fired.reset();
        }
        store::save_reminder(app, config);
    }
    if (enabled && app.prepare_notifier) {
        post_quietly(app, app.prepare_notifier);
    }
    return config;
}

void tick_reminder(const AppContext& app) {
    std::lock_guard guard(reminder_record_lock());
    ReminderConfig config = store::load_reminder(app);
    if (!config.enabled) {
        return;
    }
    const LocalMoment moment = app.local_time(app.now());
    if (config.last_fired == moment.date) {
        return;
    }
    if (!reminder_due_at(config.time, moment.minute_of_day)) {
        return;
    }
    const std::size_t pending = count_pending(store::load(app));
    // Returns without marking the day, so a thought added later today can still bring the notice.
    if (pending == 0) {
        return;
    }
    // The task owns copies of the callback and the text, because it may run after this tick has
    // returned.
    post_quietly(app, [notify = app.notify, body = reminder_body(pending)] {
        if (notify) {
            notify(reminder_title, body);
        }
    });
    // Without this mark, the following ticks would post the notice again for the rest of the day.
    config.last_fired = moment.date;
    store::save_reminder(app, config);
}

void run_reminder_loop(const AppContext& app, const ReminderSchedule& schedule) {
    while (schedule.keep_running()) {
        // Sleeping first puts the first tick one interval after the start. A stop asked for during
        // the sleep still lets one tick run.
        std::this_thread::sleep_for(schedule.interval);
        try {
            tick_reminder(app);
        } catch (...) {
            // A tick reports nothing; the next one tries again.
        }
    }
}

bool start_reminder_scheduler(const AppContext& app, ReminderSchedule schedule) {
    try {
        // The detached thread can outlive the caller, so it holds its own app and schedule.
        std::thread([app, schedule = std::move(schedule)] { run_reminder_loop(app, schedule); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

CommandTable reminder_commands() {
    return {
        bind_command("get_reminder", get_reminder),
        bind_command("set_reminder", set_reminder, flag_arg("enabled"), text_arg("time", reminder_time_limit)),
    };
}

} // namespace brenlo
