#pragma once
// The four persisted records and their JSON forms. Answers and events keep
// the records' own key order; the store file sorts keys when it writes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brenlo {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

enum class TaskStatus { active, done };
enum class ThoughtStatus { pending, dropped };

// Each status as files and answers write it.
template <class Known>
constexpr std::array<std::pair<Known, std::string_view>, 2> status_texts{};
template <>
inline constexpr std::array<std::pair<TaskStatus, std::string_view>, 2> status_texts<TaskStatus>{
    {{TaskStatus::active, "active"}, {TaskStatus::done, "done"}}};
template <>
inline constexpr std::array<std::pair<ThoughtStatus, std::string_view>, 2> status_texts<ThoughtStatus>{
    {{ThoughtStatus::pending, "pending"}, {ThoughtStatus::dropped, "dropped"}}};

// A record's status. A file may hold any text there: one that is not a
// status Brenlo writes is none of them, and is kept to be written back
// unchanged.
template <class Known>
class RecordStatus {
public:
    RecordStatus(Known known) : known_(known) {
        for (const auto& [value, text] : status_texts<Known>) {
            if (value == known) text_ = text;
        }
    }
    static RecordStatus from_text(std::string_view text) {
        RecordStatus status;
        status.text_ = text;
        for (const auto& [value, known_text] : status_texts<Known>) {
            if (known_text == text) status.known_ = value;
        }
        return status;
    }

    const std::string& text() const { return text_; }
    bool operator==(Known known) const { return known_ == known; }
    // The text decides: equal texts name the same status.
    bool operator==(const RecordStatus& other) const { return text_ == other.text_; }

private:
    RecordStatus() = default;

    std::optional<Known> known_; // nothing for a text Brenlo does not write
    std::string text_;
};

// Whether the person named the task, or promoted it from a thought in the
// Box; stored as "fromLater": true or false.
enum class TaskOrigin { named, from_later };

struct FocusTask {
    std::string id;
    std::string title;
    RecordStatus<TaskStatus> status = TaskStatus::active;
    std::string created_at;
    std::optional<std::string> completed_at;
    std::optional<std::uint32_t> timer_minutes;
    std::optional<std::string> timer_started_at;
    TaskOrigin origin = TaskOrigin::named;

    bool operator==(const FocusTask&) const = default;
};

struct LaterItem {
    std::string id;
    std::string text;
    RecordStatus<ThoughtStatus> status = ThoughtStatus::pending;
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

// A record's fields as a reader of its JSON sees them, in the answers' order:
// the page's types are written from these, so they cannot drift from the
// tables that read and write the records.
struct FieldShape {
    std::string_view key;
    std::string type;   // a JSON-side name: "string", "number", "boolean", a record's name, "X[]"
    bool may_be_absent; // left out when it holds nothing
    bool may_be_null;   // written as null when it holds nothing
};
struct RecordShape {
    std::string_view name;
    std::vector<FieldShape> fields;
};
// The four records, those a record holds first.
std::vector<RecordShape> record_shapes();

} // namespace brenlo
