/*
 * Compares StateTexts, which reuses the texts of records it has already written, with what the
 * JSON library prints for the same state, both as the indented store text and as the compact
 * answer. One AppState and one StateTexts live through a whole test, so each call meets the texts
 * left by the one before. written_last tells how many records had to be written afresh.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/state_text.hpp"

namespace brenlo {
namespace {

// Makes the library print U+FFFD for broken UTF-8; by default dump throws, and the step with
// broken bytes would have nothing to compare with.
const auto replace = Json::error_handler_t::replace;

LaterItem thought(int n, std::string text) {
    return {"l" + std::to_string(n), std::move(text), ThoughtStatus::pending, "2026-03-05T08:00:00+00:00",
            std::nullopt};
}

FocusTask done_task(int n) {
    return {"t" + std::to_string(n),
            "Task " + std::to_string(n),
            TaskStatus::done,
            "2026-03-05T08:00:00+00:00",
            "2026-03-05T09:00:00+00:00",
            25u,
            "2026-03-05T08:01:00+00:00",
            n % 2 == 0 ? TaskOrigin::from_later : TaskOrigin::named};
}

// Each change the operations make, one after another on the same texts: both
// texts must be the library's bytes for the new state every time, written
// from fresh records only where a record changed.
TEST(StateTexts, EveryChangeGivesTheLibrarysBytesAndWritesOnlyWhatChanged) {
    AppState state;
    for (int n = 0; n < 6; ++n) state.later_items.push_back(thought(n, "Thought " + std::to_string(n)));
    state.done_tasks = {done_task(1), done_task(2)};

    struct Step {
        const char* what;
        std::function<void(AppState&)> change;
        std::size_t written;
    };
    // The first writing makes 8 texts: six thoughts and two done tasks. Removing a record makes
    // none, and promoting makes none either, as the current task is outside the count; completing
    // it makes 1, the new done task.
    const std::vector<Step> steps = {
        {"first writing", [](AppState&) {}, 8},
        {"nothing changed", [](AppState&) {}, 0},
        {"append", [](AppState& s) { s.later_items.push_back(thought(6, "caf\u00e9 \"quoted\" \\ \t")); }, 1},
        {"edit in place", [](AppState& s) { s.later_items[2].text = "Edited"; }, 1},
        {"drop",
         [](AppState& s) {
             s.later_items[3].status = ThoughtStatus::dropped;
             s.later_items[3].reviewed_at = "2026-03-05T10:00:00.250+00:00";
             s.last_reviewed_at = "2026-03-05T10:00:00.250+00:00";
         },
         1},
        {"promote from the middle",
         [](AppState& s) {
             s.later_items.erase(s.later_items.begin() + 1);
             s.current_task = FocusTask{"c",          "Thought 1", TaskStatus::active, "2026-03-05T10:00:00+00:00",
                                        std::nullopt, 0u,          std::nullopt,       TaskOrigin::from_later};
         },
         0},
        {"complete to the front",
         [](AppState& s) {
             s.done_tasks.insert(s.done_tasks.begin(), done_task(3));
             s.current_task.reset();
         },
         1},
        {"prune the oldest", [](AppState& s) { s.done_tasks.pop_back(); }, 0},
        {"broken UTF-8", [](AppState& s) { s.later_items.back().text = std::string("broken \xff\xc3"); }, 1},
        {"remove the first", [](AppState& s) { s.later_items.erase(s.later_items.begin()); }, 0},
        {"clear", [](AppState& s) { s.done_tasks.clear(); }, 0},
        {"replace the whole box",
         [](AppState& s) {
             s.later_items = {thought(9, "A"), thought(10, "B")};
         },
         2},
    };

    // The 2 fits the indent at which the state sits inside the file object, matching dump(2); the
    // test below uses 0 for a state that stands alone.
    StateTexts texts(2);
    for (const Step& step : steps) {
        step.change(state);
        std::string nested = "{\n  \"state\": ";
        texts.append_store_text(state, nested);
        nested += "\n}";
        const Json file = {{"state", Json(to_json(state))}};
        EXPECT_EQ(nested, file.dump(2, ' ', false, replace)) << step.what;
        EXPECT_EQ(texts.written_last(), step.written) << step.what;
        EXPECT_EQ(texts.json_text(state), to_json(state).dump(-1, ' ', false, replace)) << step.what;
        EXPECT_EQ(texts.written_last(), 0u) << step.what << ": the answer reuses what the file just wrote";
    }
}

// Texts are shared only between equal records: two thoughts that differ in
// nothing but one field never take each other's text, wherever they move.
TEST(StateTexts, RecordsThatDifferInOneFieldNeverShareText) {
    AppState state;
    state.later_items = {thought(1, "Same"), thought(1, "Same"), thought(1, "Same")};
    StateTexts texts(0);
    (void)texts.json_text(state);
    // Leaves three thoughts with the same id: a dropped "Same", a pending "Same", and "Same " with
    // a space at its end. The dropped one has moved to the front, so a lookup by id or by position
    // alone would give a wrong text.
    state.later_items[1].status = ThoughtStatus::dropped;
    state.later_items.erase(state.later_items.begin());
    state.later_items.push_back(thought(1, "Same "));
    EXPECT_EQ(texts.json_text(state), to_json(state).dump());
    std::string stored;
    texts.append_store_text(state, stored);
    EXPECT_EQ(stored, Json(to_json(state)).dump(2));
}

} // namespace
} // namespace brenlo
