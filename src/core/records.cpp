#include "core/records.hpp"

#include <limits>

namespace brenlo {

namespace {

// Each reader answers false when the key holds a value of the wrong type;
// a missing key leaves the target as it is (its default).

bool read_required_string(const Json& object, const char* key, std::string& out) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

bool read_optional_string(const Json& object, const char* key, std::optional<std::string>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

bool read_defaulted_string(const Json& object, const char* key, std::string& out) {
    const auto found = object.find(key);
    if (found == object.end()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

bool read_defaulted_bool(const Json& object, const char* key, bool& out) {
    const auto found = object.find(key);
    if (found == object.end()) return true;
    if (!found->is_boolean()) return false;
    out = found->get<bool>();
    return true;
}

bool read_optional_u32(const Json& object, const char* key, std::optional<std::uint32_t>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::uint32_t>(value);
        return true;
    }
    if (found->is_number_integer() && found->get<std::int64_t>() == 0) {
        out = 0;
        return true;
    }
    return false;
}

template <class Record, class Reader>
bool read_list(const Json& object, const char* key, std::vector<Record>& out, Reader reader) {
    const auto found = object.find(key);
    if (found == object.end()) return true;
    if (!found->is_array()) return false;
    out.reserve(found->size());
    for (const auto& element : *found) {
        auto record = reader(element);
        if (!record) return false;
        out.push_back(std::move(*record));
    }
    return true;
}

// Collects an object's fields in the order they are added. For answers that
// order is kept; the store's sorted flavour sorts them itself. Adding straight
// to the container skips the key search that operator[] does on every field,
// which adds up over thousands of records.
template <class J>
class Fields {
public:
    explicit Fields(std::size_t count) {
        if constexpr (requires { fields_.reserve(count); }) fields_.reserve(count);
    }
    template <class Value>
    void add(const char* key, Value&& value) {
        if constexpr (requires { fields_.emplace_back(key, J(std::forward<Value>(value))); }) {
            fields_.emplace_back(key, J(std::forward<Value>(value)));
        } else {
            fields_.emplace(key, J(std::forward<Value>(value)));
        }
    }
    J done() { return J(std::move(fields_)); }

private:
    typename J::object_t fields_;
};

// One writer for both JSON flavours: answers keep the records' key order,
// the store file's sorted form is built directly rather than converted.
template <class J>
J write(const FocusTask& task) {
    Fields<J> out(8);
    out.add("id", task.id);
    out.add("title", task.title);
    out.add("status", task.status);
    out.add("createdAt", task.created_at);
    if (task.completed_at) out.add("completedAt", *task.completed_at);
    if (task.timer_minutes) out.add("timerMinutes", *task.timer_minutes);
    if (task.timer_started_at) out.add("timerStartedAt", *task.timer_started_at);
    out.add("fromLater", task.from_later);
    return out.done();
}

template <class J>
J write(const LaterItem& item) {
    Fields<J> out(5);
    out.add("id", item.id);
    out.add("text", item.text);
    out.add("status", item.status);
    out.add("createdAt", item.created_at);
    if (item.reviewed_at) out.add("reviewedAt", *item.reviewed_at);
    return out.done();
}

template <class J, class Record>
J write_list(const std::vector<Record>& records) {
    typename J::array_t list;
    list.reserve(records.size());
    for (const auto& record : records) list.push_back(write<J>(record));
    return J(std::move(list));
}

template <class J>
J write(const AppState& state) {
    Fields<J> out(4);
    out.add("currentTask", state.current_task ? write<J>(*state.current_task) : J(nullptr));
    out.add("laterItems", write_list<J>(state.later_items));
    out.add("doneTasks", write_list<J>(state.done_tasks));
    if (state.last_reviewed_at) out.add("lastReviewedAt", *state.last_reviewed_at);
    return out.done();
}

template <class J>
J write(const ReminderConfig& config) {
    Fields<J> out(3);
    out.add("enabled", config.enabled);
    out.add("time", config.time);
    if (config.last_fired) out.add("lastFired", *config.last_fired);
    return out.done();
}

} // namespace

OrderedJson to_json(const FocusTask& task) { return write<OrderedJson>(task); }
OrderedJson to_json(const LaterItem& item) { return write<OrderedJson>(item); }
OrderedJson to_json(const AppState& state) { return write<OrderedJson>(state); }
OrderedJson to_json(const ReminderConfig& config) { return write<OrderedJson>(config); }
Json to_store_json(const AppState& state) { return write<Json>(state); }
Json to_store_json(const ReminderConfig& config) { return write<Json>(config); }

std::optional<FocusTask> focus_task_from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    FocusTask task;
    const bool readable = read_required_string(value, "id", task.id) &&
                          read_required_string(value, "title", task.title) &&
                          read_required_string(value, "status", task.status) &&
                          read_required_string(value, "createdAt", task.created_at) &&
                          read_optional_string(value, "completedAt", task.completed_at) &&
                          read_optional_u32(value, "timerMinutes", task.timer_minutes) &&
                          read_optional_string(value, "timerStartedAt", task.timer_started_at) &&
                          read_defaulted_bool(value, "fromLater", task.from_later);
    if (!readable) return std::nullopt;
    return task;
}

std::optional<LaterItem> later_item_from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    LaterItem item;
    const bool readable = read_required_string(value, "id", item.id) &&
                          read_required_string(value, "text", item.text) &&
                          read_required_string(value, "status", item.status) &&
                          read_required_string(value, "createdAt", item.created_at) &&
                          read_optional_string(value, "reviewedAt", item.reviewed_at);
    if (!readable) return std::nullopt;
    return item;
}

std::optional<AppState> app_state_from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    AppState state;
    if (const auto current = value.find("currentTask"); current != value.end() && !current->is_null()) {
        state.current_task = focus_task_from_json(*current);
        if (!state.current_task) return std::nullopt;
    }
    const bool readable = read_list(value, "laterItems", state.later_items, later_item_from_json) &&
                          read_list(value, "doneTasks", state.done_tasks, focus_task_from_json) &&
                          read_optional_string(value, "lastReviewedAt", state.last_reviewed_at);
    if (!readable) return std::nullopt;
    return state;
}

std::optional<ReminderConfig> reminder_from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    ReminderConfig config;
    const bool readable = read_defaulted_bool(value, "enabled", config.enabled) &&
                          read_defaulted_string(value, "time", config.time) &&
                          read_optional_string(value, "lastFired", config.last_fired);
    if (!readable) return std::nullopt;
    return config;
}

} // namespace brenlo
