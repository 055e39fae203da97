#pragma once
// The ten operations on the task state. None fails: a request that does not
// apply answers with the state as read.
#include <cstdint>
#include <string>

#include "core/context.hpp"
#include "core/records.hpp"

namespace brenlo {

inline constexpr const char* event_state_changed = "state-changed";

AppState get_state(const AppContext& app);
AppState set_current_task(const AppContext& app, const std::string& title);
AppState start_task_timer(const AppContext& app, std::uint32_t minutes);
AppState interrupt_current_task(const AppContext& app);
AppState complete_current_task(const AppContext& app);
AppState clear_done_tasks(const AppContext& app);
AppState add_later_item(const AppContext& app, const std::string& text);
AppState promote_later_item(const AppContext& app, const std::string& id);
AppState edit_later_item(const AppContext& app, const std::string& id, const std::string& text);
AppState drop_later_item(const AppContext& app, const std::string& id);

// Removes done tasks completed at or before now minus seven days.
// Returns whether anything was removed.
bool prune_done_tasks(AppState& state, TimePoint now);

} // namespace brenlo
