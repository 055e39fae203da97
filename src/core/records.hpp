#pragma once
// The four persisted records and their JSON forms. Answers and events keep
// the records' own key order; the store file sorts keys when it writes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brenlo {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

struct FocusTask {
    std::string id;
    std::string title;
    std::string status; // "active" or "done"
    std::string created_at;
    std::optional<std::string> completed_at;
    std::optional<std::uint32_t> timer_minutes;
    std::optional<std::string> timer_started_at;
    bool from_later = false;

    bool operator==(const FocusTask&) const = default;
};

struct LaterItem {
    std::string id;
    std::string text;
    std::string status; // "pending" or "dropped"
    std::string created_at;
    std::optional<std::string> reviewed_at;

    bool operator==(const LaterItem&) const = default;
};

struct AppState {
    std::optional<FocusTask> current_task;
    std::vector<LaterItem> later_items;
    std::vector<FocusTask> done_tasks;
    std::optional<std::string> last_reviewed_at;

    bool operator==(const AppState&) const = default;
};

struct ReminderConfig {
    bool enabled = false;
    std::string time = "18:00";
    std::optional<std::string> last_fired;

    bool operator==(const ReminderConfig&) const = default;
};

inline constexpr const char* status_active = "active";
inline constexpr const char* status_done = "done";
inline constexpr const char* status_pending = "pending";
inline constexpr const char* status_dropped = "dropped";

OrderedJson to_json(const FocusTask& task);
OrderedJson to_json(const LaterItem& item);
OrderedJson to_json(const AppState& state);
OrderedJson to_json(const ReminderConfig& config);
// The same JSON as compact text (what dump() gives for the tree above),
// written straight from the record.
std::string to_json_text(const AppState& state);
std::string to_json_text(const ReminderConfig& config);
// The store file's form: pretty, two spaces, keys sorted, appended to `out`
// for a value nested `indent` spaces deep.
void append_store_text(const AppState& state, std::string& out, std::size_t indent);
void append_store_text(const ReminderConfig& config, std::string& out, std::size_t indent);
// One element of the state's lists in both forms, for writers that keep each
// element's text from one change to the next.
void append_store_text(const LaterItem& item, std::string& out, std::size_t indent);
void append_store_text(const FocusTask& task, std::string& out, std::size_t indent);
void append_json_text(const LaterItem& item, std::string& out);
void append_json_text(const FocusTask& task, std::string& out);

// Lenient about unknown keys and missing optional fields, strict about types:
// a value of the wrong JSON type anywhere makes the whole record unreadable.
std::optional<FocusTask> focus_task_from_json(const Json& value);
std::optional<LaterItem> later_item_from_json(const Json& value);
std::optional<AppState> app_state_from_json(const Json& value);
std::optional<ReminderConfig> reminder_from_json(const Json& value);

} // namespace brenlo
