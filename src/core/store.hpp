#pragma once
// The accessors through which everything else reads and writes the store
// file. None of them fails towards its caller: reads fall back to defaults,
// and a write that cannot be made leaves the value in memory for the next
// one and is told to the context's `saved` sink.
#include <optional>
#include <string>

#include "core/context.hpp"
#include "core/records.hpp"
#include "core/router.hpp"

namespace brenlo::store {

AppState load(const AppContext& app);
void save(const AppContext& app, const AppState& state);
// For a change: the state as load gives it, but taken from the store rather
// than copied. Whoever takes it hands it back with `keep` once done with it
// (the router does, after answering); until then a load reads it anew.
AppState take(const AppContext& app);
// Gives back a state taken from the store: the state as saved since, or
// unchanged. Dropped when the store has read another version meanwhile.
void keep(const AppContext& app, AppState&& state);
// The state as answers and events carry it, written from the texts its
// records had when last saved or answered wherever they are the same.
JsonText state_text(const AppContext& app, const AppState& state);
ReminderConfig load_reminder(const AppContext& app);
void save_reminder(const AppContext& app, const ReminderConfig& config);
std::string load_theme(const AppContext& app);
void save_theme(const AppContext& app, const std::string& theme);
std::string install_id(const AppContext& app);
// Whether the person has been told that closing the main window leaves
// Brenlo running (where no tray icon shows); false until saved.
bool told_keeps_running(const AppContext& app);
void save_told_keeps_running(const AppContext& app);

// Why changes are not reaching the store file, or nothing while they are.
std::optional<std::string> save_problem(const AppContext& app);
// {"saved": true}, or {"saved": false, "reason": "..."}.
OrderedJson save_status_json(const std::optional<std::string>& problem);

// The title of the notification that says an earlier store file was kept aside.
inline constexpr const char* store_notice_title = "Brenlo kept a copy of its store";

} // namespace brenlo::store

namespace brenlo {

// get_save_status: whether changes are reaching the store file.
CommandTable store_commands();

} // namespace brenlo
