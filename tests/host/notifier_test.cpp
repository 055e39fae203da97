/*
 * Checks that reminder work, whether started by a page or by tick_reminder, goes through post_main
 * before it touches the notifier. Each test looks at the log twice: it must still be empty after
 * the call, and may hold a line only once run_main_thread has run the stored tasks.
 */
#include <gtest/gtest.h>

#include "core/reminder.hpp"
#include "host/fake_shell.hpp"
#include "host/host.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

// The reminder reaches the desktop's notifier only through the main thread:
// what the fake shell was asked to post runs when the test says so.
struct NotifierTest : ::testing::Test {
    testing::TempFolder folder;
    FakeShell shell;
    Host host{app_config()};

    void SetUp() override {
        host.app.store = make_store(folder.path() / "app.brenlo" / "tuvio.json");
        setup(host, shell);
        shell.log.clear();
    }

    void run_main_thread() {
        // Taking the queue over first means that a task which posts another adds it to the emptied
        // queue, not to the vector being looped over; it waits for the next call.
        auto tasks = std::move(shell.posted);
        shell.posted.clear();
        for (auto& task : tasks) task();
    }
    void set_reminder_from_page(bool enabled) {
        handle_page_call(host, shell, "main", "set_reminder", {{"enabled", enabled}, {"time", "23:59"}},
                         [](const Answer& answer) { EXPECT_TRUE(answer.ok) << answer.error; });
    }
};

TEST_F(NotifierTest, SwitchingTheReminderOnReadiesTheNotifierOnTheMainThread) {
    // Switching the reminder off needs no notifier, so even the main thread's turn leaves no line.
    set_reminder_from_page(false);
    run_main_thread();
    EXPECT_TRUE(shell.log.empty());

    set_reminder_from_page(true);
    EXPECT_TRUE(shell.log.empty()) << "not on the caller's turn";
    run_main_thread();
    EXPECT_EQ(shell.log, std::vector<std::string>{"prepare_notifier"});
}

TEST_F(NotifierTest, ADueTickPostsThroughTheShellOnTheMainThread) {
    const auto file = host.app.store->path();
    // A time of 0:00 has passed at any hour, so the reminder is due whenever the test runs. Of the
    // three items one is dropped, which leaves the 2 in the expected text.
    testing::write_file(file, R"({"reminder":{"enabled":true,"time":"0:00"},"state":{
        "currentTask":null,"doneTasks":[],"laterItems":[
        {"id":"a","text":"A","status":"pending","createdAt":"2024-05-01T08:00:00+00:00"},
        {"id":"b","text":"B","status":"dropped","createdAt":"2024-05-01T08:00:00+00:00"},
        {"id":"c","text":"C","status":"pending","createdAt":"2024-05-01T08:00:00+00:00"}]}})");
    host.app.store = make_store(file); // setup read the file before it was written
    tick_reminder(host.app);
    EXPECT_TRUE(shell.log.empty()) << "not on the reminder thread";
    run_main_thread();
    EXPECT_EQ(shell.log, std::vector<std::string>{"notify Brenlo: Time to look back \u2014 2 thoughts waiting"});

    tick_reminder(host.app);
    run_main_thread();
    EXPECT_EQ(shell.log.size(), 1u) << "once a day";
}

} // namespace
} // namespace brenlo
