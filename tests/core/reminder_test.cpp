/*
 * Drives the daily reminder with a fake clock and fake notifier: when a time of day counts as due,
 * what set_reminder stores, and what a tick does with it. A tick loads the record, asks for the
 * local time, and if the reminder is due and thoughts are pending it hands the notice to post_main
 * and saves the day as fired. The load and save in both set_reminder and the tick happen under one
 * record lock, which two tests probe from other threads. The last tests cover the loop, the
 * scheduler thread, the commands and real time zones.
 */
#include "core/reminder.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/store.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

// Asked from another thread: try_lock from the holder itself is undefined.
bool record_lock_held() {
    // The async launch policy forces a separate thread, and get waits for its answer. If the probe
    // does obtain the lock, it gives it back when the lambda ends, so asking leaves nothing
    // locked.
    return std::async(std::launch::async,
                      [] {
                          std::unique_lock lock(reminder_record_lock(), std::try_to_lock);
                          return !lock.owns_lock();
                      })
        .get();
}

struct Notice {
    std::string title;
    std::string body;
};

// Replaces the clock and the notifier with lambdas over this object's fields, so a test moves time
// with at() and reads what was shown from notices. Those lambdas write the fields without locking;
// tests that run a second thread therefore give it a copy of the context with a clock of its own.
class ReminderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The moment passed in is ignored: the local time is whatever at() set last. The counter
        // lets a test tell whether the clock was consulted at all.
        app.local_time = [this](TimePoint) {
            ++clock_reads;
            return LocalMoment{date, minute};
        };
        app.notify = [this](const std::string& title, const std::string& body) { notices.push_back({title, body}); };
        app.prepare_notifier = [this] { ++notifier_prepared; };
    }

    // Stores the time as minutes since midnight, the form the due rule compares: 18:30 becomes
    // 1110.
    void at(std::string day, unsigned hour, unsigned min) {
        date = std::move(day);
        minute = hour * 60 + min;
    }

    // Adds to what the store already holds, so a second call keeps the earlier thoughts and
    // continues the ids from the current count. Statuses go in as text, the way a stored file
    // would carry them.
    void stash(const std::vector<std::string>& statuses) {
        AppState state = store::load(app);
        for (const auto& status : statuses) {
            state.later_items.push_back({"id-" + std::to_string(state.later_items.size()),
                                         "thought",
                                         RecordStatus<ThoughtStatus>::from_text(status),
                                         "2026-03-05T09:00:00+00:00",
                                         {}});
        }
        store::save(app, state);
    }

    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& notice : notices) {
            out.push_back(notice.body);
        }
        return out;
    }

    testing::Fixture fixture;
    // Refers into fixture, so fixture has to be declared before it: members are initialised in the
    // order of declaration.
    AppContext& app = fixture.app;
    std::string date = "2026-03-05";
    unsigned minute = 0;
    int clock_reads = 0;
    int notifier_prepared = 0;
    std::vector<Notice> notices;
};

TEST(ReminderDueRule, ReadsTheTimeOfDayLeniently) {
    struct Case {
        const char* time;
        unsigned first_due_minute;
    };
    // Spaces around the numbers, a plus sign, extra leading zeros and Unicode white space are
    // accepted, and seconds are dropped: "18:00:45" is due from minute 1080, the same as 18:00.
    const Case due[] = {
        {"7:05", 7 * 60 + 5}, {" 9 : 30 ", 9 * 60 + 30}, {"18:00:45", 18 * 60},
        {"+8:00", 8 * 60},    {"007:0005", 7 * 60 + 5},  {"\u00a0\u200a9:30\u3000", 9 * 60 + 30},
        {"0:00", 0},          {"23:59", 1439},
    };
    for (const auto& c : due) {
        EXPECT_TRUE(reminder_due_at(c.time, c.first_due_minute)) << c.time;
        // Once reached, a time stays due until the day's last minute, 1439; this is what lets a
        // late start still fire.
        EXPECT_TRUE(reminder_due_at(c.time, 1439)) << c.time;
        // Midnight has no earlier minute in its day, and subtracting one from an unsigned zero
        // would wrap to a huge value that is due.
        if (c.first_due_minute > 0) {
            EXPECT_FALSE(reminder_due_at(c.time, c.first_due_minute - 1)) << c.time;
        }
    }
}

TEST(ReminderDueRule, NeverDueForTextsThatAreNotATime) {
    // Each text is tried at minute 1439, when any time that can be read would be due, so false
    // means it was not read as one. The hour 4294967296 would wrap to 0 in 32 bits and pass for
    // midnight, and the last entry uses a digit that is not ASCII.
    const char* never[] = {"24:00", "18:60", "18",  "",       ":",    "-1:00",         "6pm",    "ab:cd",    "++8:00",
                           "+:00",  "8:",    ":30", "8 0:00", "8:3o", "4294967296:00", "0x8:00", "\u0661:00"};
    for (const char* time : never) {
        EXPECT_FALSE(reminder_due_at(time, 1439)) << '"' << time << '"';
    }
}

TEST(ReminderBody, CountsThoughtsInTheSingularOnlyForOne) {
    EXPECT_EQ(reminder_body(1), "Time to look back \u2014 1 thought waiting");
    EXPECT_EQ(reminder_body(3), "Time to look back \u2014 3 thoughts waiting");
    EXPECT_EQ(reminder_body(0), "Time to look back \u2014 0 thoughts waiting");
}

TEST_F(ReminderTest, FreshInstallIsOffAndNeverNotifies) {
    EXPECT_EQ(get_reminder(app), (ReminderConfig{false, "18:00", std::nullopt}));
    stash({"pending"});
    at("2026-03-05", 23, 59);
    // The stored thought and the late hour would be enough to fire, so the off switch alone keeps
    // this tick quiet.
    tick_reminder(app);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(clock_reads, 0) << "an off reminder reads no clock";
}

TEST_F(ReminderTest, SwitchedOnBeforeTheTimeFiresOnceThatDayAndAgainTheNext) {
    stash({"pending", "dropped", "pending"});
    at("2026-03-05", 17, 59);
    // At minute 1079 the time 1080 is still ahead, so the day is left unmarked and today's
    // reminder can fire.
    EXPECT_EQ(set_reminder(app, true, "18:00"), (ReminderConfig{true, "18:00", std::nullopt}));

    tick_reminder(app);
    EXPECT_TRUE(notices.empty());

    at("2026-03-05", 18, 0);
    tick_reminder(app);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Brenlo");
    EXPECT_EQ(notices[0].body, "Time to look back \u2014 2 thoughts waiting");
    EXPECT_EQ(get_reminder(app).last_fired, "2026-03-05");

    at("2026-03-05", 23, 59);
    tick_reminder(app);
    // Just after midnight the date no longer matches lastFired, but minute 0 is before 1080. Both
    // conditions have to hold: a new day and the time reached.
    at("2026-03-06", 0, 0);
    tick_reminder(app);
    at("2026-03-06", 17, 59);
    tick_reminder(app);
    EXPECT_EQ(notices.size(), 1u);

    at("2026-03-06", 18, 0);
    tick_reminder(app);
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_EQ(get_reminder(app), (ReminderConfig{true, "18:00", "2026-03-06"}));
}

TEST_F(ReminderTest, SwitchedOnAfterTheTimeWaitsForTheNextDay) {
    stash({"pending"});
    at("2026-03-05", 18, 1);
    // Minute 1081 is past 1080, so set_reminder itself records today as fired. Without that,
    // switching on in the evening would notify at the next tick.
    EXPECT_EQ(set_reminder(app, true, "18:00").last_fired, "2026-03-05");
    EXPECT_EQ(get_reminder(app).last_fired, "2026-03-05");

    at("2026-03-05", 23, 59);
    tick_reminder(app);
    EXPECT_TRUE(notices.empty());

    at("2026-03-06", 18, 0);
    tick_reminder(app);
    EXPECT_EQ(bodies(), std::vector<std::string>{"Time to look back \u2014 1 thought waiting"});
}

// A tick that is due but finds nothing pending leaves lastFired alone. The day stays open, and a
// thought added at 21:15 is announced by the next tick.
TEST_F(ReminderTest, WithNothingPendingStaysDueUntilAThoughtArrives) {
    stash({"dropped", "dropped"});
    at("2026-03-05", 9, 0);
    set_reminder(app, true, "18:00");

    at("2026-03-05", 18, 0);
    tick_reminder(app);
    at("2026-03-05", 21, 14);
    tick_reminder(app);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(get_reminder(app).last_fired, std::nullopt);

    stash({"pending", "dropped"});
    at("2026-03-05", 21, 15);
    tick_reminder(app);
    EXPECT_EQ(bodies(), std::vector<std::string>{"Time to look back \u2014 1 thought waiting"});
    EXPECT_EQ(get_reminder(app).last_fired, "2026-03-05");
}

TEST_F(ReminderTest, StartedLateOnADayItHasNotFiredFiresAtTheFirstTick) {
    stash({"pending"});
    // Written straight to the store, because set_reminder would compare 18:00 with the clock and
    // change the day.
    store::save_reminder(app, {true, "18:00", "2026-03-04"});
    at("2026-03-05", 20, 0);
    tick_reminder(app);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(ReminderTest, SettingRecomputesTheDayAgainstTheTimeInForce) {
    stash({"pending"});
    at("2026-03-05", 12, 0);

    // A blank time keeps the stored one, whatever the white space.
    set_reminder(app, true, "11:00");
    // At 12:00, minute 720, a time of 11:00 has passed and today is marked. Moving it to 13:00,
    // minute 780, clears the mark again, since the day is worked out anew at each call from the
    // time that ends up in force.
    EXPECT_EQ(set_reminder(app, true, " \u3000\t"), (ReminderConfig{true, "11:00", "2026-03-05"}));
    EXPECT_EQ(set_reminder(app, true, "13:00"), (ReminderConfig{true, "13:00", std::nullopt}));
    EXPECT_EQ(set_reminder(app, true, ""), (ReminderConfig{true, "13:00", std::nullopt}));

    // Off still stores the time and the day; no tick does anything while off.
    EXPECT_EQ(set_reminder(app, false, " 9:00 "), (ReminderConfig{false, " 9:00 ", "2026-03-05"}));
    EXPECT_EQ(set_reminder(app, false, "14:00"), (ReminderConfig{false, "14:00", std::nullopt}));
    at("2026-03-05", 15, 0);
    tick_reminder(app);
    EXPECT_TRUE(notices.empty());

    // A time that does not read is kept as typed and never fires.
    EXPECT_EQ(set_reminder(app, true, "6pm"), (ReminderConfig{true, "6pm", std::nullopt}));
    at("2026-03-05", 23, 59);
    tick_reminder(app);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(get_reminder(app), (ReminderConfig{true, "6pm", std::nullopt}));
}

// At 19:00 the time 18:00 has passed, so switching on again marks today once more and the tick
// stays quiet. Choosing 19:30 clears the mark, which permits a second notice on the same day.
TEST_F(ReminderTest, OffAndOnAgainDoesNotRepeatButALaterTimeDoes) {
    stash({"pending"});
    at("2026-03-05", 17, 0);
    set_reminder(app, true, "18:00");
    at("2026-03-05", 18, 0);
    tick_reminder(app);
    ASSERT_EQ(notices.size(), 1u);

    at("2026-03-05", 19, 0);
    set_reminder(app, false, "18:00");
    set_reminder(app, true, "18:00");
    tick_reminder(app);
    EXPECT_EQ(notices.size(), 1u);

    set_reminder(app, true, "19:30");
    at("2026-03-05", 19, 30);
    tick_reminder(app);
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(ReminderTest, NotifiesOnlyFromTheMainThreadAndCountsTheDayEvenIfNothingRuns) {
    std::vector<Task> main_queue;
    // Holds the posted tasks back until the test runs them, so work done inside the tick can be
    // told from work left to the main thread.
    app.post_main = [&](Task task) { main_queue.push_back(std::move(task)); };
    stash({"pending", "pending"});
    store::save_reminder(app, {true, "18:00", std::nullopt});
    at("2026-03-05", 18, 0);

    tick_reminder(app);
    EXPECT_TRUE(notices.empty());
    ASSERT_EQ(main_queue.size(), 1u);
    // The day is already saved while the notice still waits in the queue. A second tick before the
    // main loop gets round to it would therefore not post it twice.
    EXPECT_EQ(get_reminder(app).last_fired, "2026-03-05");
    main_queue[0]();
    EXPECT_EQ(bodies(), std::vector<std::string>{"Time to look back \u2014 2 thoughts waiting"});

    // The hand-over failing still counts the day as fired.
    app.post_main = [](Task) { throw std::runtime_error("no main loop"); };
    at("2026-03-06", 18, 0);
    tick_reminder(app);
    EXPECT_EQ(get_reminder(app).last_fired, "2026-03-06");
}

TEST_F(ReminderTest, PreparesTheNotifierOnTheMainThreadOnlyWhenSwitchedOn) {
    std::vector<Task> main_queue;
    app.post_main = [&](Task task) { main_queue.push_back(std::move(task)); };
    set_reminder(app, false, "18:00");
    EXPECT_TRUE(main_queue.empty());
    set_reminder(app, true, "18:00");
    ASSERT_EQ(main_queue.size(), 1u);
    // Posting is not yet preparing: the count stays 0 until the queued task runs. Switching the
    // reminder off posted nothing.
    EXPECT_EQ(notifier_prepared, 0);
    main_queue[0]();
    EXPECT_EQ(notifier_prepared, 1);
    EXPECT_TRUE(notices.empty());
}

// The tick holds the record from load to save: a set_reminder made while the
// tick fires waits and lands after it, instead of being overwritten by the
// record the tick loaded before.
TEST_F(ReminderTest, ASetMadeWhileATickFiresIsNotUndone) {
    stash({"pending"});
    store::save_reminder(app, {true, "18:00", std::nullopt});
    at("2026-03-05", 18, 0);

    AppContext setter = app;
    // A fixed clock keeps the setter's thread away from the fixture's fields. At 18:00 the new
    // time 21:00 is still ahead, so its record has no lastFired.
    setter.local_time = [](TimePoint) { return LocalMoment{"2026-03-05", 18 * 60}; };
    std::future<ReminderConfig> concurrent_set;
    bool held_while_firing = false;
    // The tick calls this between its load and its save. It starts the setter but must not wait
    // for it here: the setter needs the lock this tick holds, and the two would block each other.
    app.post_main = [&](Task task) {
        concurrent_set = std::async(std::launch::async, [&] { return set_reminder(setter, false, "21:00"); });
        held_while_firing = record_lock_held();
        task();
    };

    tick_reminder(app);
    ASSERT_TRUE(concurrent_set.valid());
    // Waited for after the tick has returned and released the lock, so the setter's record is the
    // last one saved.
    EXPECT_EQ(concurrent_set.get(), (ReminderConfig{false, "21:00", std::nullopt}));
    EXPECT_TRUE(held_while_firing);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(get_reminder(app), (ReminderConfig{false, "21:00", std::nullopt}));
}

// And the reverse: a tick that starts while set_reminder is between its load
// and its save waits for the save and sees the new record.
TEST_F(ReminderTest, ATickMadeWhileSettingWaitsForTheSave) {
    stash({"pending"});
    store::save_reminder(app, {true, "18:00", std::nullopt});

    AppContext ticker = app;
    // By this clock the stored reminder, on and set for 18:00, is due. A tick that read the record
    // from before the save would notify.
    ticker.local_time = [](TimePoint) { return LocalMoment{"2026-03-05", 18 * 60}; };
    std::future<void> concurrent_tick;
    bool held_while_setting = false;
    // set_reminder asks for the time after loading and before saving, which makes the clock a
    // place to start a tick in the middle of a set. As above, the tick is started but not waited
    // for here.
    app.local_time = [&](TimePoint) {
        concurrent_tick = std::async(std::launch::async, [&] { tick_reminder(ticker); });
        held_while_setting = record_lock_held();
        return LocalMoment{"2026-03-05", 17 * 60};
    };

    set_reminder(app, false, "18:00");
    ASSERT_TRUE(concurrent_tick.valid());
    concurrent_tick.get();
    EXPECT_TRUE(held_while_setting);
    EXPECT_TRUE(notices.empty()) << "the tick saw the reminder switched off";
    EXPECT_EQ(get_reminder(app), (ReminderConfig{false, "18:00", std::nullopt}));
}

TEST_F(ReminderTest, LoopSleepsBeforeEachTick) {
    // Switched on because an off reminder reads no clock, and the clock reads are how this test
    // sees the ticks.
    store::save_reminder(app, {true, "18:00", std::nullopt});
    at("2026-03-05", 12, 0);
    const auto interval = std::chrono::milliseconds(20);
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration first_tick_after{};
    app.local_time = [&](TimePoint) {
        if (clock_reads++ == 0) {
            first_tick_after = std::chrono::steady_clock::now() - started;
        }
        return LocalMoment{date, minute};
    };
    int rounds = 0;
    // The second member is asked before each round whether to go on. It says yes three times,
    // giving three ticks, and the fourth answer ends the loop.
    run_reminder_loop(app, {interval, [&] { return rounds++ < 3; }});
    EXPECT_EQ(clock_reads, 3);
    EXPECT_GE(first_tick_after, interval);
}

TEST_F(ReminderTest, SchedulerTicksOnItsOwnThread) {
    stash({"pending"});
    store::save_reminder(app, {true, "18:00", std::nullopt});

    // Owned jointly by the test and the scheduler's hooks through shared_ptr, so the promises stay
    // alive even if the test gives up waiting while the thread still runs.
    struct Shared {
        std::promise<std::string> body;
        std::promise<void> finished;
        std::atomic<int> rounds = 0;
    };
    auto shared = std::make_shared<Shared>();
    AppContext threaded = app;
    threaded.local_time = [](TimePoint) { return LocalMoment{"2026-03-05", 18 * 60}; };
    // A promise can be set once. The first tick saves the day as fired, so a later one would not
    // get here again.
    threaded.notify = [shared](const std::string&, const std::string& body) { shared->body.set_value(body); };
    const auto caller = std::this_thread::get_id();
    threaded.post_main = [caller](Task task) {
        EXPECT_NE(std::this_thread::get_id(), caller);
        task();
    };

    // The first call allows one tick; the second signals the end and returns false, which stops
    // the thread's loop.
    ReminderSchedule schedule{std::chrono::milliseconds(1), [shared] {
                                  if (++shared->rounds == 2) {
                                      shared->finished.set_value();
                                  }
                                  return shared->rounds < 2;
                              }};
    ASSERT_TRUE(start_reminder_scheduler(threaded, schedule));
    auto body = shared->body.get_future();
    auto finished = shared->finished.get_future();
    // The time limit turns a scheduler that does nothing into a failed assertion; a plain get
    // would hang the run.
    ASSERT_EQ(body.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(body.get(), "Time to look back \u2014 1 thought waiting");
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(ReminderTest, CommandsDecodeTheirArgumentsAndAnswerTheRecord) {
    const CommandTable table = reminder_commands();
    auto call = [&](const char* name, const Json& args) {
        Answer answer;
        // Starts out as a failure, so a command that is routed but does not answer shows up as
        // "not answered" and cannot pass for a success.
        answer.ok = false;
        answer.error = "not answered";
        EXPECT_TRUE(route(table, app, name, args, [&](Answer a) { answer = std::move(a); }));
        return answer;
    };

    Answer fresh = call("get_reminder", Json::object());
    ASSERT_TRUE(fresh.ok) << fresh.error;
    EXPECT_EQ(fresh.value.text, R"({"enabled":false,"time":"18:00"})");

    at("2026-03-05", 18, 30);
    // At 18:30 the time 18:00 has passed, so the answer already carries today as lastFired. The
    // extra argument is ignored.
    Answer set = call("set_reminder", Json{{"time", "18:00"}, {"enabled", true}, {"extra", 1}});
    ASSERT_TRUE(set.ok) << set.error;
    EXPECT_EQ(set.value.text, R"({"enabled":true,"time":"18:00","lastFired":"2026-03-05"})");

    // Both arguments are required with their exact types; a string "true" or a number 9 is not
    // converted. The check after the loop shows that a refused call leaves the stored record as it
    // was.
    for (const Json& bad : {Json{{"enabled", "true"}, {"time", "9:00"}}, Json{{"enabled", true}},
                            Json{{"enabled", nullptr}, {"time", "9:00"}}, Json{{"enabled", true}, {"time", 9}}}) {
        Answer refused = call("set_reminder", bad);
        EXPECT_FALSE(refused.ok) << bad.dump();
        EXPECT_FALSE(refused.error.empty());
    }
    EXPECT_EQ(get_reminder(app), (ReminderConfig{true, "18:00", "2026-03-05"}));
    // Command names are matched with their case, and an unknown one makes route return false.
    EXPECT_FALSE(route(table, app, "Set_Reminder", Json::object(), [](Answer) {}));
}

// A laptop that travels: each tick asks the zone in force at that moment.
TEST_F(ReminderTest, FiresAtTheHourOfTheZoneInForceAtEachTick) {
    std::chrono::minutes offset{0}; // the zone source, changed between ticks
    TimePoint now = testing::at("2026-03-05T17:00:00Z");
    app.now = [&] { return now; };
    app.local_time = [&](TimePoint moment) {
        // Shifts the moment by the current offset and splits it into a day and the minutes since
        // its midnight. For 17:00 UTC with two hours added that gives 19:00, minute 1140, past the
        // 1110 of 18:30.
        const auto local = std::chrono::floor<std::chrono::minutes>(moment) + offset;
        const auto day = std::chrono::floor<std::chrono::days>(local);
        const std::chrono::year_month_day date{day};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
        return LocalMoment{text, static_cast<unsigned>((local - day).count())};
    };
    stash({"pending"});
    set_reminder(app, true, "18:30");
    tick_reminder(app);
    EXPECT_TRUE(notices.empty()) << "17:00 where it started";
    offset = std::chrono::hours(2); // flown east: the same moment is 19:00 there
    tick_reminder(app);
    EXPECT_EQ(notices.size(), 1u);

    offset = -std::chrono::hours(5); // and west, the next day
    now = testing::at("2026-03-06T17:00:00Z");
    tick_reminder(app);
    EXPECT_EQ(notices.size(), 1u) << "12:00 there";
    now = testing::at("2026-03-06T23:30:00Z");
    tick_reminder(app);
    EXPECT_EQ(notices.size(), 2u) << "18:30 there";
}

// A zone file with one fixed offset and no transitions, as the C library reads it.
std::string fixed_zone_file(std::int32_t offset_seconds, const char* name) {
    std::string bytes = "TZif";
    bytes.append(16, '\0'); // version 1 and reserved
    // Writes the highest byte first, as the format requires. Nine hours are 32400 seconds, bytes
    // 00 00 7e 90; a negative offset goes through unsigned and keeps its two's complement bits.
    const auto be32 = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
    };
    // Counts the terminating zero too, since the format stores names with it; the append below
    // copies that many bytes, terminator included.
    const auto name_size = static_cast<std::uint32_t>(std::strlen(name) + 1);
    for (const std::uint32_t count : {0u, 0u, 0u, 0u, 1u, name_size}) be32(count); // utc, std, leap, time, type, chars
    be32(static_cast<std::uint32_t>(offset_seconds));
    bytes += '\0'; // not summer time
    bytes += '\0'; // the name's index
    bytes.append(name, name_size);
    return bytes;
}

// The system's zone changes under a running program (timedatectl replaces
// /etc/localtime). Here a private mount of the child's own shows the change
// to the child alone.
TEST(SystemLocalTime, ReadsTheSystemZoneAfreshAfterItChanges) {
    testing::TempFolder folder;
    const auto east = folder.path() / "east", west = folder.path() / "west";
    testing::write_file(east, fixed_zone_file(9 * 3600, "EAST"));
    testing::write_file(west, fixed_zone_file(-5 * 3600, "WEST"));
    const TimePoint moment = testing::at("2026-03-05T12:00:00Z");
    // Carries the child's three readings back, since after the fork the two processes no longer
    // share memory.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // Gives the child its own mount table and makes it private throughout, so the mounts below
        // do not spread to the rest of the system. Where this is not permitted, exit code 77 tells
        // the parent to skip the test.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(77);
        }
        ::unsetenv("TZ"); // the child has one thread
        std::array<unsigned, 3> minutes{};
        // Makes the C library load a zone before the change, so one kept from this first call
        // would spoil the later readings. TZ had to go first because it takes precedence over the
        // system's file. The value depends on the machine, so it is not checked.
        minutes[0] = system_local_moment(moment).minute_of_day; // the zone as it was: read before the change
        const std::filesystem::path zones[] = {east, west};
        for (std::size_t n = 0; n < 2; ++n) {
            // The bind mount lays the zone file over the system's path without altering the file
            // beneath it. The second mount covers the first in the same way.
            if (::mount(zones[n].c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr) != 0) ::_exit(77);
            minutes[n + 1] = system_local_moment(moment).minute_of_day;
        }
        const bool written = ::write(out[1], minutes.data(), sizeof minutes) == sizeof minutes;
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    std::array<unsigned, 3> minutes{};
    // The parent has closed its own writing end, so if the child exits without writing, this read
    // returns 0 bytes and does not block.
    const bool read = ::read(out[0], minutes.data(), sizeof minutes) == sizeof minutes;
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Looked at before the read is asserted, because a child that could not mount has written
    // nothing and would otherwise count as a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount for the zone file here";
    ASSERT_TRUE(read);
    // Noon plus nine hours is minute 1260, and noon less five is 420. The two differ, so a zone
    // left over from the first mount would fail the second check.
    EXPECT_EQ(minutes[1], 21u * 60) << "12:00 UTC is 21:00 nine hours east";
    EXPECT_EQ(minutes[2], 7u * 60) << "and 07:00 five hours west";
}

} // namespace
} // namespace brenlo
