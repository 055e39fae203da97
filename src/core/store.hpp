#pragma once
// The accessors through which everything else reads and writes the store
// file. None of them fails towards its caller: reads fall back to defaults,
// writes that cannot be made are ignored.
#include <string>

#include "core/context.hpp"
#include "core/records.hpp"

namespace brenlo::store {

AppState load(const AppContext& app);
void save(const AppContext& app, const AppState& state);
ReminderConfig load_reminder(const AppContext& app);
void save_reminder(const AppContext& app, const ReminderConfig& config);
std::string load_theme(const AppContext& app);
void save_theme(const AppContext& app, const std::string& theme);
std::string install_id(const AppContext& app);

} // namespace brenlo::store
