#pragma once
// The ten operations on the task state. None fails: a request that does not
// apply gives back the state as read, unchanged. None announces anything
// either: the router tells every window of a changed state.
#include <cstdint>
#include <string>

#include "core/context.hpp"
#include "core/records.hpp"

namespace brenlo {

// The state after an operation, and whether the operation changed (and saved)
// it, which every window must then hear.
struct StateChange {
    AppState state;
    bool changed = false;
};

// Reads the state. Done tasks past seven days are pruned and saved on the
// way, and that is no change to announce.
AppState get_state(const AppContext& app);
StateChange set_current_task(const AppContext& app, const std::string& title);
StateChange start_task_timer(const AppContext& app, std::uint32_t minutes);
StateChange interrupt_current_task(const AppContext& app);
StateChange complete_current_task(const AppContext& app);
StateChange clear_done_tasks(const AppContext& app);
StateChange add_later_item(const AppContext& app, const std::string& text);
StateChange promote_later_item(const AppContext& app, const std::string& id);
StateChange edit_later_item(const AppContext& app, const std::string& id, const std::string& text);
StateChange drop_later_item(const AppContext& app, const std::string& id);

// Removes done tasks completed at or before now minus seven days.
// Returns whether anything was removed.
bool prune_done_tasks(AppState& state, TimePoint now);

} // namespace brenlo
