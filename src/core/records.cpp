#include "core/records.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json_text.hpp"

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

// Every record lists its fields once, in its own order, to whichever writer
// asks: a tree for the tests and small answers, or text written straight from
// the records, which is what a large state needs on every change.
template <class Out>
void list_fields(const FocusTask& task, Out& out) {
    out.add("id", task.id);
    out.add("title", task.title);
    out.add("status", task.status);
    out.add("createdAt", task.created_at);
    if (task.completed_at) out.add("completedAt", *task.completed_at);
    if (task.timer_minutes) out.add("timerMinutes", *task.timer_minutes);
    if (task.timer_started_at) out.add("timerStartedAt", *task.timer_started_at);
    out.add("fromLater", task.from_later);
}

template <class Out>
void list_fields(const LaterItem& item, Out& out) {
    out.add("id", item.id);
    out.add("text", item.text);
    out.add("status", item.status);
    out.add("createdAt", item.created_at);
    if (item.reviewed_at) out.add("reviewedAt", *item.reviewed_at);
}

template <class Out>
void list_fields(const AppState& state, Out& out) {
    out.add("currentTask", state.current_task);
    out.add("laterItems", state.later_items);
    out.add("doneTasks", state.done_tasks);
    if (state.last_reviewed_at) out.add("lastReviewedAt", *state.last_reviewed_at);
}

template <class Out>
void list_fields(const ReminderConfig& config, Out& out) {
    out.add("enabled", config.enabled);
    out.add("time", config.time);
    if (config.last_fired) out.add("lastFired", *config.last_fired);
}

// The tree form, for small answers and for tests. Fields are added straight
// to the container, skipping the key search that operator[] does each time.
class TreeFields {
public:
    template <class Value>
    void add(const char* key, const Value& value) {
        fields_.emplace_back(key, tree(value));
    }
    OrderedJson done() { return OrderedJson(std::move(fields_)); }

    template <class Record>
    static OrderedJson tree(const Record& record) {
        TreeFields out;
        out.fields_.reserve(8);
        list_fields(record, out);
        return out.done();
    }
    static OrderedJson tree(const std::string& text) { return text; }
    static OrderedJson tree(std::uint32_t number) { return number; }
    static OrderedJson tree(bool flag) { return flag; }
    template <class Record>
    static OrderedJson tree(const std::optional<Record>& record) {
        return record ? tree(*record) : OrderedJson(nullptr);
    }
    template <class Record>
    static OrderedJson tree(const std::vector<Record>& records) {
        OrderedJson::array_t list;
        list.reserve(records.size());
        for (const auto& record : records) list.push_back(tree(record));
        return OrderedJson(std::move(list));
    }

private:
    OrderedJson::object_t fields_;
};

// Writes records as JSON text: compact in the records' own order (the form
// of answers and events), or pretty with sorted keys (the store file's form,
// the same bytes the library writes for the sorted tree).
class TextWriter {
public:
    TextWriter(std::string& out, bool store_form, std::size_t indent)
        : out_(out), store_form_(store_form), indent_(indent) {}

    void value(const std::string& text) { append_json_string(text, out_); }
    void value(std::uint32_t number) {
        char buffer[16];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out_.append(buffer, result.ptr);
    }
    void value(bool flag) { out_ += flag ? "true" : "false"; }
    void value(const FocusTask& task) { object(task); }
    void value(const LaterItem& item) { object(item); }
    void value(const AppState& state) { object(state); }
    void value(const ReminderConfig& config) { object(config); }
    template <class Record>
    void value(const std::optional<Record>& record) {
        if (record) {
            value(*record);
        } else {
            out_ += "null";
        }
    }
    template <class Record>
    void value(const std::vector<Record>& records) {
        if (records.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& record : records) {
            separate(first);
            value(record);
        }
        close(']');
    }

private:
    // A field's value is only pointed at until the fields are in order.
    using FieldValue = std::variant<const std::string*, std::uint32_t, bool, const std::optional<FocusTask>*,
                                    const std::vector<LaterItem>*, const std::vector<FocusTask>*>;
    struct Field {
        const char* key = "";
        FieldValue value;
    };
    struct FieldList {
        std::array<Field, 8> fields;
        std::size_t count = 0;
        template <class Value>
        void add(const char* key, const Value& value) {
            if constexpr (std::is_same_v<Value, std::uint32_t> || std::is_same_v<Value, bool>) {
                fields[count++] = {key, value};
            } else {
                fields[count++] = {key, &value};
            }
        }
    };

    template <class Record>
    void object(const Record& record) {
        FieldList list;
        list_fields(record, list);
        const auto begin = list.fields.begin();
        const auto end = begin + static_cast<std::ptrdiff_t>(list.count);
        // A handful of fields: an insertion sort, which also keeps GCC's bounds
        // analysis from misreading std::sort over the fixed array.
        if (store_form_) {
            for (auto next = begin; next != end; ++next) {
                for (auto at = next; at != begin && std::strcmp((at - 1)->key, at->key) > 0; --at) {
                    std::swap(*(at - 1), *at);
                }
            }
        }
        out_ += '{';
        bool first = true;
        for (auto field = begin; field != end; ++field) {
            separate(first);
            out_ += '"';
            out_ += field->key;
            out_ += store_form_ ? "\": " : "\":";
            std::visit(
                [&](auto held) {
                    if constexpr (std::is_pointer_v<decltype(held)>) {
                        value(*held);
                    } else {
                        value(held);
                    }
                },
                field->value);
        }
        close('}');
    }

    // Opens the next element of an object or array; nested values indent.
    void separate(bool& first) {
        if (!first) out_ += ',';
        if (first) indent_ += 2;
        first = false;
        if (store_form_) {
            out_ += '\n';
            out_.append(indent_, ' ');
        }
    }
    void close(char bracket) {
        indent_ -= 2;
        if (store_form_) {
            out_ += '\n';
            out_.append(indent_, ' ');
        }
        out_ += bracket;
    }

    std::string& out_;
    bool store_form_;
    std::size_t indent_;
};

template <class Record>
std::string compact_text(const Record& record) {
    std::string out;
    TextWriter(out, /*store_form=*/false, 0).value(record);
    return out;
}

} // namespace

OrderedJson to_json(const FocusTask& task) { return TreeFields::tree(task); }
OrderedJson to_json(const LaterItem& item) { return TreeFields::tree(item); }
OrderedJson to_json(const AppState& state) { return TreeFields::tree(state); }
OrderedJson to_json(const ReminderConfig& config) { return TreeFields::tree(config); }

std::string to_json_text(const AppState& state) { return compact_text(state); }
std::string to_json_text(const ReminderConfig& config) { return compact_text(config); }

void append_store_text(const AppState& state, std::string& out, std::size_t indent) {
    TextWriter(out, /*store_form=*/true, indent).value(state);
}
void append_store_text(const ReminderConfig& config, std::string& out, std::size_t indent) {
    TextWriter(out, /*store_form=*/true, indent).value(config);
}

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
