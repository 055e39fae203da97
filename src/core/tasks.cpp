/*
 * The operations that return a StateChange take the state from the store, change that copy and end
 * either in saved, which writes it back and reports a change, or in unchanged, which saves
 * nothing. Ids and times come from the AppContext, not from the system directly. A title moves
 * between the current task and the later items, while a completed task goes to the done tasks,
 * which prune_done_tasks thins out by age.
 */
#include "core/tasks.hpp"

#include <algorithm>

#include "core/store.hpp"
#include "core/text.hpp"
#include "core/timestamp.hpp"

namespace brenlo {

namespace {

constexpr auto seven_days = std::chrono::seconds{604'800};

std::string now_text(const AppContext& app) { return format_timestamp(app.now()); }

bool has_active_task(const AppState& state) {
    return state.current_task && state.current_task->status == TaskStatus::active;
}

StateChange saved(const AppContext& app, AppState state) {
    // The save has to come before the move, which would leave little of the state to write.
    store::save(app, state);
    return {std::move(state), true};
}

StateChange unchanged(AppState state) { return {std::move(state), false}; }

FocusTask new_active_task(const AppContext& app, std::string title, TaskOrigin origin) {
    FocusTask task;
    task.id = app.new_id();
    task.title = std::move(title);
    task.status = TaskStatus::active;
    task.created_at = now_text(app);
    task.origin = origin;
    return task;
}

LaterItem new_pending_item(const AppContext& app, std::string text) {
    LaterItem item;
    item.id = app.new_id();
    item.text = std::move(text);
    item.status = ThoughtStatus::pending;
    item.created_at = now_text(app);
    return item;
}

} // namespace

bool prune_done_tasks(AppState& state, TimePoint now) {
    const auto cutoff = now - seven_days;
    const auto expired = [&](const FocusTask& task) {
        // A done task without a completion time, or with one that does not parse, is kept, as its
        // age is unknown. The limit is inclusive: a task completed on 1 March at 12:00 goes from 8
        // March at 12:00 on.
        if (!task.completed_at) return false;
        const auto completed = parse_timestamp(*task.completed_at);
        return completed && *completed <= cutoff;
    };
    const auto before = state.done_tasks.size();
    std::erase_if(state.done_tasks, expired);
    return state.done_tasks.size() != before;
}

AppState get_state(const AppContext& app) {
    auto state = store::take(app);
    // A read that prunes nothing asks for no save.
    if (prune_done_tasks(state, app.now())) store::save(app, state);
    return state;
}

StateChange set_current_task(const AppContext& app, const std::string& title) {
    auto state = store::take(app);
    const auto trimmed = trim_unicode(title);
    if (trimmed.empty()) return unchanged(std::move(state));
    // A current task already there is replaced and goes to neither list. trimmed is only a view
    // into title, so the task gets its own copy.
    state.current_task = new_active_task(app, std::string(trimmed), TaskOrigin::named);
    return saved(app, std::move(state));
}

StateChange start_task_timer(const AppContext& app, std::uint32_t minutes) {
    auto state = store::take(app);
    if (!has_active_task(state)) return unchanged(std::move(state));
    auto& task = *state.current_task;
    // Zero minutes stops the timer: the 0 is stored and the start time cleared. Any other count
    // starts it afresh from now, even if it was running.
    task.timer_minutes = minutes;
    if (minutes > 0) {
        task.timer_started_at = now_text(app);
    } else {
        task.timer_started_at.reset();
    }
    return saved(app, std::move(state));
}

StateChange interrupt_current_task(const AppContext& app) {
    auto state = store::take(app);
    if (!state.current_task) return unchanged(std::move(state));
    // The title is moved out first because reset destroys the task. Nothing else of it survives:
    // the later item gets a new id and creation time and joins the end of the list.
    auto title = std::move(state.current_task->title);
    state.current_task.reset();
    state.later_items.push_back(new_pending_item(app, std::move(title)));
    return saved(app, std::move(state));
}

StateChange complete_current_task(const AppContext& app) {
    auto state = store::take(app);
    if (!state.current_task) return unchanged(std::move(state));
    auto task = std::move(*state.current_task);
    state.current_task.reset();
    task.status = TaskStatus::done;
    task.completed_at = now_text(app);
    // The newest done task goes to the front. Pruning follows before the save, so one write covers
    // both the added task and the expired ones.
    state.done_tasks.insert(state.done_tasks.begin(), std::move(task));
    prune_done_tasks(state, app.now());
    return saved(app, std::move(state));
}

StateChange clear_done_tasks(const AppContext& app) {
    auto state = store::take(app);
    state.done_tasks.clear();
    // This saves and reports a change even when the list was already empty.
    return saved(app, std::move(state));
}

StateChange add_later_item(const AppContext& app, const std::string& text) {
    auto state = store::take(app);
    const auto trimmed = trim_unicode(text);
    if (trimmed.empty()) return unchanged(std::move(state));
    state.later_items.push_back(new_pending_item(app, std::string(trimmed)));
    return saved(app, std::move(state));
}

StateChange promote_later_item(const AppContext& app, const std::string& id) {
    auto state = store::take(app);
    if (has_active_task(state)) return unchanged(std::move(state));
    const auto found = std::find_if(state.later_items.begin(), state.later_items.end(), [&](const LaterItem& item) {
        // A dropped item stays in the list under its id, so the status must be checked too.
        return item.id == id && item.status == ThoughtStatus::pending;
    });
    if (found == state.later_items.end()) return unchanged(std::move(state));
    // The text has to leave the item before erase, which destroys it and invalidates found.
    auto text = std::move(found->text);
    state.later_items.erase(found);
    state.current_task = new_active_task(app, std::move(text), TaskOrigin::from_later);
    state.last_reviewed_at = now_text(app);
    return saved(app, std::move(state));
}

StateChange edit_later_item(const AppContext& app, const std::string& id, const std::string& text) {
    auto state = store::take(app);
    const auto trimmed = trim_unicode(text);
    if (trimmed.empty()) return unchanged(std::move(state));
    // Unlike promotion, editing finds an item whatever its status, and it changes nothing but the
    // text.
    const auto found = std::find_if(state.later_items.begin(), state.later_items.end(),
                                    [&](const LaterItem& item) { return item.id == id; });
    if (found == state.later_items.end()) return unchanged(std::move(state));
    found->text = std::string(trimmed);
    return saved(app, std::move(state));
}

StateChange drop_later_item(const AppContext& app, const std::string& id) {
    auto state = store::take(app);
    const auto found = std::find_if(state.later_items.begin(), state.later_items.end(),
                                    [&](const LaterItem& item) { return item.id == id; });
    if (found != state.later_items.end()) {
        // Dropping marks the item and leaves it in the list.
        found->status = ThoughtStatus::dropped;
        found->reviewed_at = now_text(app);
    }
    // This runs for an unknown id as well: the review time moves on, and the state is saved and
    // reported as changed.
    state.last_reviewed_at = now_text(app);
    return saved(app, std::move(state));
}

} // namespace brenlo
