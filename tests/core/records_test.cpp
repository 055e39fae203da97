/*
 * Checks how the app state and the reminder record are turned into JSON and read back. The tree
 * from to_json is the yardstick: the two direct text writers are compared with dumps of it, and
 * the readers must rebuild an equal record from it. Later tests feed the readers hand-written JSON
 * to fix where they are lenient (missing keys, unknown keys, unknown statuses) and where they
 * refuse the whole record (wrong types, numbers out of range). A refusal is an empty optional, so
 * a test asserts that there is a value before looking inside it.
 */
#include <gtest/gtest.h>

#include "core/records.hpp"

namespace brenlo {
namespace {

// Sets each optional field the tests below rely on, so a test can start from a complete task and
// reset just the ones it wants absent.
FocusTask full_task() {
    FocusTask task;
    task.id = "t1";
    task.title = "Write";
    task.status = TaskStatus::done;
    task.created_at = "2026-03-05T09:00:00+00:00";
    task.completed_at = "2026-03-05T09:30:00+00:00";
    task.timer_minutes = 25;
    task.timer_started_at = "2026-03-05T09:01:00+00:00";
    task.origin = TaskOrigin::from_later;
    return task;
}

// Compares whole dumps, so a moved key fails as surely as a wrong value. An unset currentTask is
// still written as null, while an unset reviewedAt or lastReviewedAt leaves no key at all.
TEST(Records, AnswersKeepTheRecordsKeyOrderAndLeaveOutUnsetFields) {
    AppState state;
    state.done_tasks.push_back(full_task());
    state.later_items.push_back({"l1", "Idea", ThoughtStatus::pending, "2026-03-05T08:00:00+00:00", std::nullopt});
    EXPECT_EQ(to_json(state).dump(),
              R"({"currentTask":null,"laterItems":[{"id":"l1","text":"Idea","status":"pending",)"
              R"("createdAt":"2026-03-05T08:00:00+00:00"}],"doneTasks":[{"id":"t1","title":"Write","status":"done",)"
              R"("createdAt":"2026-03-05T09:00:00+00:00","completedAt":"2026-03-05T09:30:00+00:00",)"
              R"("timerMinutes":25,"timerStartedAt":"2026-03-05T09:01:00+00:00","fromLater":true}]})");

    // With the three optionals reset their keys disappear, but fromLater stays and reads false: it
    // is derived from origin, which has a value in either case.
    FocusTask bare = full_task();
    bare.completed_at.reset();
    bare.timer_minutes.reset();
    bare.timer_started_at.reset();
    bare.origin = TaskOrigin::named;
    EXPECT_EQ(
        to_json(bare).dump(),
        R"({"id":"t1","title":"Write","status":"done","createdAt":"2026-03-05T09:00:00+00:00","fromLater":false})");
    EXPECT_EQ(to_json(ReminderConfig{}).dump(), R"({"enabled":false,"time":"18:00"})");
}

// Both text writers must give exactly the library's bytes for the same tree:
// answers and events its compact dump, the store file its sorted pretty form.
TEST(Records, TextIsTheLibrarysFormOfTheTreeByteForByte) {
    // The empty state covers null and empty arrays; the full one covers nesting, escapes,
    // characters outside ASCII and both ends of the timer's range, 0 and 4294967295.
    AppState empty;
    AppState full;
    full.current_task = full_task();
    full.current_task->timer_minutes = 4294967295u;
    full.later_items.push_back({"l1", "Say \"hi\" \\ tab\t caf\u00e9 \U0001F600", ThoughtStatus::dropped, "c", "r"});
    // The byte ff cannot occur in UTF-8, and c3 opens a two-byte sequence that the following space
    // breaks off. The library's default strict handler would throw on such text, so the expected
    // dumps below ask for replacement.
    full.later_items.push_back({"l2", std::string("broken \xff\xc3 utf-8"), ThoughtStatus::pending, "c", std::nullopt});
    full.done_tasks = {full_task(), full_task()};
    full.done_tasks[1].timer_minutes = 0;
    full.last_reviewed_at = "2026-03-05T10:00:00+00:00";
    const auto replace = Json::error_handler_t::replace;
    for (const AppState* state : {&empty, &full}) {
        EXPECT_EQ(to_json_text(*state), to_json(*state).dump(-1, ' ', false, replace));
        std::string store_text;
        append_store_text(*state, store_text, 0);
        // Converting to Json sorts the keys, because that type keeps objects in a sorted map,
        // while to_json keeps the record's own order. The store writer has to produce the sorted
        // order itself.
        EXPECT_EQ(store_text, Json(to_json(*state)).dump(2, ' ', false, replace));
        // Nested inside the file's object, as the store writes it.
        std::string nested = "{\n  \"state\": ";
        // The last argument is the indentation the object already stands at. With 2, its inner
        // lines start at four spaces and its closing brace at two, as the library prints a value
        // one level down; the opening brace follows the key on the same line.
        append_store_text(*state, nested, 2);
        nested += "\n}";
        const Json file = {{"state", Json(to_json(*state))}};
        EXPECT_EQ(nested, file.dump(2, ' ', false, replace));
    }
    for (const ReminderConfig& config : {ReminderConfig{}, ReminderConfig{true, "7:05", "2026-03-05"}}) {
        // Plain dumps suffice here: the texts in these two configs are ASCII, so the strict
        // handler has nothing to throw on.
        EXPECT_EQ(to_json_text(config), to_json(config).dump());
        std::string store_text;
        append_store_text(config, store_text, 0);
        EXPECT_EQ(store_text, Json(to_json(config)).dump(2));
    }
}

TEST(Records, ReadBackWhatTheyWrite) {
    AppState state;
    state.current_task = full_task();
    // Zero has to survive the round trip as a set value; treating it as unset would drop the key
    // and read back as no timer.
    state.current_task->timer_minutes = 0;
    state.done_tasks.push_back(full_task());
    state.last_reviewed_at = "2026-03-05T10:00:00+00:00";
    // The reader returns an optional, and an empty one differs from any state, so this comparison
    // also fails if the text is refused.
    EXPECT_EQ(app_state_from_json(Json(to_json(state))), state);
    const ReminderConfig reminder{true, "7:05", "2026-03-05"};
    EXPECT_EQ(reminder_from_json(Json(to_json(reminder))), reminder);
}

TEST(Records, ReadingIsLenientAboutMissingAndUnknownKeys) {
    const auto empty = app_state_from_json(Json::parse("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, AppState{});

    // A missing fromLater reads as named, and a null timerMinutes or reviewedAt reads as unset.
    // Unknown keys are skipped both at the top level and inside a task.
    const auto state = app_state_from_json(Json::parse(R"({
        "currentTask": {"id": "t", "title": "T", "status": "active", "createdAt": "x", "timerMinutes": null,
                        "mood": "calm"},
        "laterItems": [{"id": "l", "text": "L", "status": "whatever", "createdAt": "c", "reviewedAt": null}],
        "extra": [1, 2, 3]
    })"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->current_task->origin, TaskOrigin::named);
    EXPECT_FALSE(state->current_task->timer_minutes);
    EXPECT_EQ(state->later_items.at(0).status.text(), "whatever");
    EXPECT_FALSE(state->later_items.at(0).reviewed_at);
    EXPECT_TRUE(state->done_tasks.empty());
    EXPECT_FALSE(state->last_reviewed_at);

    const auto reminder = reminder_from_json(Json::parse(R"({"enabled": true})"));
    ASSERT_TRUE(reminder);
    EXPECT_EQ(*reminder, (ReminderConfig{true, "18:00", std::nullopt}));
}

// A status is compared byte for byte; any other text is kept as it was and
// counts as none of the statuses Brenlo writes.
TEST(Records, StatusTextsAreReadExactlyAndWrittenBackUnchanged) {
    const struct {
        const char* text;
        std::optional<TaskStatus> is;
    } cases[] = {
        {"active", TaskStatus::active}, {"done", TaskStatus::done}, {"Active", std::nullopt},
        {"active ", std::nullopt},      {"", std::nullopt},         {"paused", std::nullopt},
    };
    // An empty c.is equals neither status, so for "Active" or "active " both comparisons must come
    // out false. The text must then pass unchanged through the tree and through the store writer.
    for (const auto& c : cases) {
        const auto task =
            focus_task_from_json(Json{{"id", "t"}, {"title", "T"}, {"status", c.text}, {"createdAt", "x"}});
        ASSERT_TRUE(task) << c.text;
        for (const TaskStatus status : {TaskStatus::active, TaskStatus::done}) {
            EXPECT_EQ(task->status == status, c.is == status) << c.text;
        }
        EXPECT_EQ(to_json(*task)["status"], c.text);
        std::string stored;
        append_store_text(*task, stored, 0);
        EXPECT_EQ(Json::parse(stored)["status"], c.text);
    }
    const auto item =
        later_item_from_json(Json{{"id", "l"}, {"text", "L"}, {"status", "pending "}, {"createdAt", "c"}});
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->status == ThoughtStatus::pending);
    EXPECT_FALSE(item->status == ThoughtStatus::dropped);
    EXPECT_EQ(to_json(*item)["status"], "pending ");
}

TEST(Records, TimerMinutesZeroIsAChoiceDistinctFromNone) {
    const auto task = focus_task_from_json(
        Json::parse(R"({"id": "t", "title": "T", "status": "active", "createdAt": "x", "timerMinutes": 0})"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->timer_minutes, 0u);
    EXPECT_EQ(to_json(*task)["timerMinutes"], 0);
}

TEST(Records, AWrongTypeAnywhereMakesTheStateUnreadable) {
    // Both fragments lack the closing brace, so each case can append one more field before closing
    // the object. Appending a timerMinutes of -5, for example, spoils a task that is otherwise
    // complete.
    const char* task = R"({"id": "t", "title": "T", "status": "active", "createdAt": "x")";
    const char* item = R"({"id": "l", "text": "L", "status": "pending", "createdAt": "c")";
    // Null is accepted for some optional fields but not for fromLater or a list. The number 30.0
    // is refused although it is whole, because the library parses it as floating point, and
    // 4294967296 is one more than 32 bits hold. In the case with a second id the later value wins,
    // so the id is the number 7. One bad entry spoils the whole state, even after a good one.
    const std::string cases[] = {
        R"({"laterItems": null})",
        R"({"doneTasks": {}})",
        R"({"currentTask": 5})",
        R"({"lastReviewedAt": 12})",
        R"([])",
        R"("state")",
        std::string(R"({"currentTask": )") + task + R"(, "timerMinutes": -5}})",
        std::string(R"({"currentTask": )") + task + R"(, "timerMinutes": 12.5}})",
        std::string(R"({"currentTask": )") + task + R"(, "timerMinutes": 30.0}})",
        std::string(R"({"currentTask": )") + task + R"(, "timerMinutes": 4294967296}})",
        std::string(R"({"currentTask": )") + task + R"(, "timerMinutes": "30"}})",
        std::string(R"({"currentTask": )") + task + R"(, "fromLater": null}})",
        std::string(R"({"currentTask": )") + task + R"(, "fromLater": 1}})",
        std::string(R"({"currentTask": )") + task + R"(, "completedAt": false}})",
        R"({"currentTask": {"id": "t", "status": "active", "createdAt": "x"}})",
        std::string(R"({"laterItems": [)") + item + R"(}, {"id": "m", "text": "M", "status": "pending"}]})",
        std::string(R"({"laterItems": [)") + item + R"(, "id": 7}]})",
        std::string(R"({"doneTasks": [)") + task + R"(}, null]})",
    };
    for (const auto& text : cases) EXPECT_FALSE(app_state_from_json(Json::parse(text))) << text;

    // The counterpart that must pass: the same task fragment with the largest 32-bit value. It
    // shows that the refusals above come from the appended field and not from the fragment.
    EXPECT_TRUE(app_state_from_json(
        Json::parse(std::string(R"({"currentTask": )") + task + R"(, "timerMinutes": 4294967295}})")));
    for (const char* text : {R"({"enabled": "yes"})", R"({"time": 1800})", R"({"lastFired": 1})", "null"}) {
        EXPECT_FALSE(reminder_from_json(Json::parse(text))) << text;
    }
}

} // namespace
} // namespace brenlo
