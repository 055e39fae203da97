/*
 * Runs the task and later-item operations against a Fixture's app and checks both the state they
 * return and what reached the file. Time stands at 2026-03-05T09:07:00 UTC until a test moves
 * f.now, and new ids count up from 1, so whole records can be compared exactly. The expected ids
 * therefore depend on how many records a test has made before, and adding or reordering a call
 * shifts the later ones.
 */
#include <gtest/gtest.h>

#include "core/store.hpp"
#include "core/tasks.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

using namespace std::chrono_literals;
using testing::Fixture;

// Gives the n-th id the fixture hands out: id(3) is "00000000-0000-4000-8000-000000000003". The 36
// characters and the terminating zero fit the 40 bytes.
std::string id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Each operation that changes something writes the file and says so, for the
// router to announce (the router's tests hold it to that).
void expect_saved_as_changed(const Fixture& f, const StateChange& change) {
    EXPECT_TRUE(change.changed);
    // Comparing the whole saved state with the returned one catches a field that was changed in
    // memory but never written.
    EXPECT_EQ(f.reread()["state"], Json(to_json(change.state)));
}

TEST(Tasks, SetCurrentTaskTrimsAndReplacesWithoutATrace) {
    Fixture f;
    const auto change = set_current_task(f.app, "  Write the headings \n");
    ASSERT_TRUE(change.state.current_task);
    EXPECT_EQ(*change.state.current_task,
              (FocusTask{id(1), "Write the headings", TaskStatus::active, "2026-03-05T09:07:00+00:00", std::nullopt,
                         std::nullopt, std::nullopt, TaskOrigin::named}));
    expect_saved_as_changed(f, change);

    // The replaced task must turn up neither among the later items nor among the done ones.
    const auto state = set_current_task(f.app, "Next").state;
    EXPECT_EQ(state.current_task->title, "Next");
    EXPECT_TRUE(state.later_items.empty());
    EXPECT_TRUE(state.done_tasks.empty());
}

TEST(Tasks, BlankTextsChangeAndWriteNothing) {
    Fixture f;
    // This item takes id(1), so the edit below aims at something that exists and only the blank
    // text can stop it.
    add_later_item(f.app, "Idea");
    const auto before = f.on_disk();
    // The last text is an ideographic space and a no-break space, so trimming has to know Unicode
    // white space and not just ASCII.
    for (const char* blank : {"", "   ", "\t\n", "\u3000\u00a0"}) {
        const auto set = set_current_task(f.app, blank);
        EXPECT_FALSE(set.state.current_task);
        const auto added = add_later_item(f.app, blank);
        EXPECT_EQ(added.state.later_items.size(), 1u);
        const auto edited = edit_later_item(f.app, id(1), blank);
        EXPECT_EQ(edited.state.later_items[0].text, "Idea");
        EXPECT_FALSE(set.changed || added.changed || edited.changed) << blank;
    }
    EXPECT_EQ(f.on_disk(), before);
}

TEST(Tasks, TimerChoicesStartRestartAndStop) {
    Fixture f;
    const auto untimed = start_task_timer(f.app, 25);
    EXPECT_FALSE(untimed.state.current_task) << "no task, nothing to time";
    EXPECT_FALSE(untimed.changed);

    set_current_task(f.app, "Focus");
    // 90 seconds after 09:07:00 gives the 09:08:30 below, which shows the timer starts at the time
    // of the call and not at the task's creation.
    f.now += 90s;
    auto task = *start_task_timer(f.app, 25).state.current_task;
    EXPECT_EQ(task.timer_minutes, 25u);
    EXPECT_EQ(task.timer_started_at, "2026-03-05T09:08:30+00:00");

    // Another 1.5 seconds leads to 09:08:31.500: choosing again restarts the timer, and the
    // fraction is kept.
    f.now += 1500ms;
    task = *start_task_timer(f.app, 60).state.current_task;
    EXPECT_EQ(task.timer_started_at, "2026-03-05T09:08:31.500+00:00");

    // Zero minutes is stored as a choice of its own, unlike a task that never had a timer. Only
    // the start time goes, and its key is left out of the JSON rather than written as null.
    const auto state = start_task_timer(f.app, 0).state;
    EXPECT_EQ(state.current_task->timer_minutes, 0u);
    EXPECT_FALSE(state.current_task->timer_started_at);
    EXPECT_EQ(f.reread()["state"]["currentTask"]["timerMinutes"], 0);
    EXPECT_FALSE(f.reread()["state"]["currentTask"].contains("timerStartedAt"));
}

TEST(Tasks, ATimerIsOnlyForAnActiveTask) {
    Fixture f;
    // A current task can be present without being active, so the timer has to look at the status
    // as well as at presence.
    f.seed(R"({"state": {"currentTask": {"id": "t", "title": "Old", "status": "done", "createdAt": "c"}}})");
    const auto change = start_task_timer(f.app, 15);
    EXPECT_FALSE(change.state.current_task->timer_minutes);
    EXPECT_FALSE(change.changed);
}

TEST(Tasks, SettingAsideMakesANewPendingThoughtAndForgetsTheTask) {
    Fixture f;
    add_later_item(f.app, "Older");
    promote_later_item(f.app, id(1));
    start_task_timer(f.app, 15);
    f.now += 10min;
    const auto change = interrupt_current_task(f.app);
    const auto& state = change.state;
    EXPECT_FALSE(state.current_task);
    ASSERT_EQ(state.later_items.size(), 1u);
    // The first item took id(1) and the promoted task id(2), so id(3) shows that setting aside
    // makes a new record. Its creation time is 09:17, ten minutes after the start, and the
    // 15-minute timer is gone.
    EXPECT_EQ(state.later_items[0],
              (LaterItem{id(3), "Older", ThoughtStatus::pending, "2026-03-05T09:17:00+00:00", std::nullopt}));
    expect_saved_as_changed(f, change);

    // With no current task left there is nothing to set aside, so the second call returns the same
    // state and reports no change.
    const auto again = interrupt_current_task(f.app);
    EXPECT_EQ(again.state, state);
    EXPECT_FALSE(again.changed);
}

TEST(Tasks, CompletingPutsTheTaskFirstKeepsItsTimerAndPrunesTheOld) {
    Fixture f;
    // Completion happens at 10:07 on 5 March, which puts the seven-day cutoff at 10:07 on 26
    // February. "week" is an hour older than that and goes; "recent" is a day younger and stays,
    // behind the newly completed task.
    f.seed(R"({"state": {"doneTasks": [
        {"id": "recent", "title": "R", "status": "done", "createdAt": "c", "completedAt": "2026-02-27T09:07:01+00:00"},
        {"id": "week", "title": "W", "status": "done", "createdAt": "c", "completedAt": "2026-02-26T09:07:00Z"}]}})");
    set_current_task(f.app, "Ship it");
    start_task_timer(f.app, 45);
    f.now += 1h;
    const auto change = complete_current_task(f.app);
    const auto& state = change.state;
    EXPECT_FALSE(state.current_task);
    ASSERT_EQ(state.done_tasks.size(), 2u);
    const auto& done = state.done_tasks[0];
    EXPECT_EQ(done.title, "Ship it");
    EXPECT_EQ(done.status, TaskStatus::done);
    EXPECT_EQ(done.completed_at, "2026-03-05T10:07:00+00:00");
    EXPECT_EQ(done.timer_minutes, 45u);
    EXPECT_EQ(done.timer_started_at, "2026-03-05T09:07:00+00:00");
    EXPECT_EQ(state.done_tasks[1].id, "recent");
    expect_saved_as_changed(f, change);
}

TEST(Tasks, TheSevenDayRuleRemovesAtTheCutoffAndKeepsWhatHasNoTime) {
    Fixture f;
    const auto done = [](const char* id, const char* completed) {
        FocusTask task{id, id, TaskStatus::done, "c", std::nullopt, std::nullopt, std::nullopt, TaskOrigin::named};
        if (completed) task.completed_at = completed;
        return task;
    };
    AppState state;
    // The cutoff is 2026-02-26T09:07:00 UTC, and a task completed at exactly that moment is
    // removed. "offset" reads 10:07 but at +01:00, so it is the same instant and goes too:
    // instants are compared, not texts. A missing or unreadable time gives no age to judge, so
    // those tasks stay.
    state.done_tasks = {done("6d23h", "2026-02-26T10:07:00+00:00"),
                        done("cutoff", "2026-02-26T09:07:00+00:00"),
                        done("7d1s", "2026-02-26T09:06:59+00:00"),
                        done("offset", "2026-02-26T10:07:00+01:00"),
                        done("no-time", nullptr),
                        done("garbage", "last tuesday"),
                        done("later", "2026-03-05T09:00:00Z")};
    // Saved straight through the store, so that get_state() is the call that does the pruning.
    store::save(f.app, state);
    const auto before = f.on_disk();

    const auto answer = get_state(f.app);
    std::vector<std::string> kept;
    for (const auto& task : answer.done_tasks) kept.push_back(task.id);
    EXPECT_EQ(kept, (std::vector<std::string>{"6d23h", "no-time", "garbage", "later"}));
    // Reading the state writes the file when old tasks were removed.
    EXPECT_NE(f.on_disk(), before);
    EXPECT_EQ(f.reread()["state"]["doneTasks"].size(), 4u);

    const auto again = f.on_disk();
    // Nothing is left to prune, so a second read must leave the file as it is.
    get_state(f.app);
    EXPECT_EQ(f.on_disk(), again);
}

TEST(Tasks, OtherOperationsLeaveOldDoneTasksAlone) {
    Fixture f;
    f.seed(R"({"state": {"doneTasks": [{"id": "old", "title": "O", "status": "done", "createdAt": "c",
                                        "completedAt": "2020-01-01T00:00:00Z"}]}})");
    // The old task is years past the cutoff, yet adding an item does not prune it; it goes only
    // when the list is cleared.
    EXPECT_EQ(add_later_item(f.app, "Idea").state.done_tasks.size(), 1u);
    EXPECT_TRUE(clear_done_tasks(f.app).state.done_tasks.empty());
}

TEST(Tasks, ClearingAnEmptyListStillSavesAsAChange) {
    Fixture f;
    // There were no done tasks to remove, but the call still reports a change and writes the file.
    expect_saved_as_changed(f, clear_done_tasks(f.app));
}

TEST(Tasks, ThoughtsArriveInOrderAndPromoteOnlyWhenPendingAndNothingIsActive) {
    Fixture f;
    add_later_item(f.app, "A");
    add_later_item(f.app, " B ");
    add_later_item(f.app, "C");
    // Dropping only marks the item. It stays in the list at its place, which is why three items
    // remain.
    auto state = drop_later_item(f.app, id(2)).state;
    ASSERT_EQ(state.later_items.size(), 3u);
    EXPECT_EQ(state.later_items[1].text, "B");
    EXPECT_EQ(state.later_items[1].status, ThoughtStatus::dropped);

    // One id belongs to a dropped item and the other to none; both calls are made before the loop
    // body checks them.
    for (const auto& missed : {promote_later_item(f.app, id(2)), promote_later_item(f.app, "nope")}) {
        EXPECT_EQ(missed.state.later_items.size(), 3u) << "a dropped thought is never promoted";
        EXPECT_FALSE(missed.changed);
    }

    f.now += 5s;
    const auto promoted = promote_later_item(f.app, id(3));
    state = promoted.state;
    ASSERT_TRUE(state.current_task);
    // A, B and C took ids 1 to 3, and the two refused promotions took none, so the new task has
    // id(4).
    EXPECT_EQ(*state.current_task, (FocusTask{id(4), "C", TaskStatus::active, "2026-03-05T09:07:05+00:00", std::nullopt,
                                              std::nullopt, std::nullopt, TaskOrigin::from_later}));
    // Promoting counts as a review, so the review time is that of the call.
    EXPECT_EQ(state.last_reviewed_at, "2026-03-05T09:07:05+00:00");
    // The promoted thought leaves the list, while the dropped B remains in it beside A.
    ASSERT_EQ(state.later_items.size(), 2u);
    EXPECT_EQ(state.later_items[0].text, "A");
    expect_saved_as_changed(f, promoted);

    const auto kept = promote_later_item(f.app, id(1));
    EXPECT_EQ(kept.state.current_task->title, "C") << "an active task is not displaced";
    EXPECT_FALSE(kept.changed);
}

TEST(Tasks, PromotingReplacesATaskThatIsNotActive) {
    Fixture f;
    f.seed(R"({"state": {"currentTask": {"id": "t", "title": "Stale", "status": "paused", "createdAt": "c"},
                         "laterItems": [{"id": "x", "text": "Fresh", "status": "pending", "createdAt": "c"}]}})");
    EXPECT_EQ(promote_later_item(f.app, "x").state.current_task->title, "Fresh");
}

TEST(Tasks, EditingChangesOnlyTheTextOfTheFirstMatchWhateverItsStatus) {
    Fixture f;
    // Two items share an id on purpose: only the first may change, even though it is dropped and
    // the second is pending. Times such as "c1" and "r" are no real timestamps and must come
    // through untouched.
    f.seed(R"({"state": {"laterItems": [
        {"id": "d", "text": "Old", "status": "dropped", "createdAt": "c1", "reviewedAt": "r"},
        {"id": "d", "text": "Twin", "status": "pending", "createdAt": "c2"}]}})");
    const auto change = edit_later_item(f.app, "d", "  New words ");
    const auto& state = change.state;
    EXPECT_EQ(state.later_items[0], (LaterItem{"d", "New words", ThoughtStatus::dropped, "c1", "r"}));
    EXPECT_EQ(state.later_items[1].text, "Twin");
    // Editing is not a review, so no review time is set.
    EXPECT_FALSE(state.last_reviewed_at);
    expect_saved_as_changed(f, change);
}

TEST(Tasks, DroppingMarksReviewsAndSavesEvenWhenNothingMatches) {
    Fixture f;
    const auto change = drop_later_item(f.app, "nothing");
    // An id that matches nothing still moves the review time and saves.
    EXPECT_EQ(change.state.last_reviewed_at, "2026-03-05T09:07:00+00:00");
    expect_saved_as_changed(f, change);

    add_later_item(f.app, "Idea");
    drop_later_item(f.app, id(1));
    f.now += 1min;
    const auto state = drop_later_item(f.app, id(1)).state;
    EXPECT_EQ(state.later_items[0].reviewed_at, "2026-03-05T09:08:00+00:00") << "dropping again renews the time";
}

TEST(Tasks, AnUnreadableStoreIsWorkedOnAsEmpty) {
    Fixture f;
    // A null list makes the stored state unreadable. It is then treated as empty instead of
    // stopping the operation, so the new item is the only one.
    f.seed(R"({"state": {"laterItems": null}})");
    const auto state = add_later_item(f.app, "Idea").state;
    EXPECT_EQ(state.later_items.size(), 1u);
}

} // namespace
} // namespace brenlo
