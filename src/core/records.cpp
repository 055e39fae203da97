/*
 * Converts the stored records to and from JSON, driven by one table of fields per record. Reading
 * goes from from_json through read_value and read_field, which call each other for nested records,
 * and one bad value fails the whole record. Writing goes through write_field, which decides
 * whether a field appears, into either an ordered tree or a TextWriter that appends text directly.
 * The store form walks the same tables through an index sorted at compile time. A new field needs
 * a line in its table, and a new value type needs an overload in the reader, the tree, the writer
 * and shape_type.
 */
#include "core/records.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/json_text.hpp"

namespace brenlo {

namespace {

// What a field's absence means to the reader, and whether a writer leaves
// the field out when it holds nothing.
enum Presence {
    required,  // must be there; always written
    defaulted, // may be missing, keeping the record's default; always written
    when_set,  // may be missing or null; written only when set
    or_null,   // may be missing or null; always written, as null when unset
};

// Presence is part of the type, not a stored value, so readers and writers can branch on it with
// if constexpr. That matters because the branches for when_set and or_null use the member as an
// optional, which would not compile for a plain string or bool.
template <Presence P, class Record, class Value>
struct Field {
    static constexpr Presence presence = P;
    std::string_view key;
    Value Record::*member;
};

// Only P is spelled out in the tables; Record and Value are deduced from the member pointer.
template <Presence P, class Record, class Value>
constexpr Field<P, Record, Value> field(std::string_view key, Value Record::*member) {
    return {key, member};
}

// Every record's fields, once, in the order answers and events show them. The
// reader, the tree and both text forms walk these tables and nothing else.
template <class Record>
constexpr auto fields_of = std::tuple<>{};

template <>
constexpr auto fields_of<FocusTask> = std::tuple{
    field<required>("id", &FocusTask::id),
    field<required>("title", &FocusTask::title),
    field<required>("status", &FocusTask::status),
    field<required>("createdAt", &FocusTask::created_at),
    field<when_set>("completedAt", &FocusTask::completed_at),
    field<when_set>("timerMinutes", &FocusTask::timer_minutes),
    field<when_set>("timerStartedAt", &FocusTask::timer_started_at),
    field<defaulted>("fromLater", &FocusTask::origin),
};

template <>
constexpr auto fields_of<LaterItem> = std::tuple{
    field<required>("id", &LaterItem::id),
    field<required>("text", &LaterItem::text),
    field<required>("status", &LaterItem::status),
    field<required>("createdAt", &LaterItem::created_at),
    field<when_set>("reviewedAt", &LaterItem::reviewed_at),
};

template <>
constexpr auto fields_of<AppState> = std::tuple{
    field<or_null>("currentTask", &AppState::current_task),
    field<defaulted>("laterItems", &AppState::later_items),
    field<defaulted>("doneTasks", &AppState::done_tasks),
    field<when_set>("lastReviewedAt", &AppState::last_reviewed_at),
};

template <>
constexpr auto fields_of<ReminderConfig> = std::tuple{
    field<defaulted>("enabled", &ReminderConfig::enabled),
    field<defaulted>("time", &ReminderConfig::time),
    field<when_set>("lastFired", &ReminderConfig::last_fired),
};

template <class Record>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_const_t<decltype(fields_of<Record>)>>;

// Keeps the record overloads apart from those for lists, optionals and single values: a type
// without its own fields_of gets the empty tuple, counts 0 fields and drops out.
template <class T>
concept WithFields = field_count<T> >
0;

// The store file's order, by key as the library sorts an object, worked out
// when the program is built. A key listed twice stops the build.
template <WithFields Record>
consteval auto by_key() {
    const auto keys = std::apply([](const auto&... each) { return std::array{each.key...}; }, fields_of<Record>);
    std::array<std::size_t, keys.size()> order{};
    // An insertion sort of positions, not of the fields themselves, since a tuple's elements
    // differ in type. LaterItem's table runs id, text, status, createdAt, reviewedAt, so its order
    // becomes 3, 0, 4, 2, 1.
    for (std::size_t next = 0; next < order.size(); ++next) {
        order[next] = next;
        for (std::size_t at = next; at > 0 && keys[order[at - 1]] > keys[order[at]]; --at) {
            std::swap(order[at - 1], order[at]);
        }
    }
    for (std::size_t at = 1; at < order.size(); ++at) {
        // Sorting has put equal keys next to each other, so comparing neighbours is enough.
        // Reaching the throw means the call is no constant expression, which the compiler must
        // reject.
        if (keys[order[at - 1]] == keys[order[at]]) throw "a record lists a key twice";
    }
    return order;
}

template <WithFields Record, class Visit>
void for_each_field(Visit&& visit) {
    std::apply([&](const auto&... each) { (visit(each), ...); }, fields_of<Record>);
}

template <WithFields Record, class Visit>
void for_each_field_by_key(Visit&& visit) {
    // Has to be constexpr, as each order[I] below is a template argument of std::get.
    static constexpr auto order = by_key<Record>();
    [&]<std::size_t... I>(std::index_sequence<I...>) { (visit(std::get<order[I]>(fields_of<Record>)), ...); }
    (std::make_index_sequence<order.size()>{});
}

// Hands `write` the key and value of every field that is written: all but
// a `when_set` one that holds nothing.
template <class AField, class Record, class Write>
void write_field(const AField& each, const Record& record, Write& write) {
    const auto& value = record.*each.member;
    if constexpr (AField::presence == when_set) {
        if (value) write(each.key, *value);
    } else {
        // An or_null field is handed over as the optional itself, so the receiver writes null when
        // it is empty.
        write(each.key, value);
    }
}

// Each reader answers false when the value has the wrong JSON type.

bool read_value(const Json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

bool read_value(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

template <class Known>
bool read_value(const Json& value, RecordStatus<Known>& out) {
    if (!value.is_string()) return false;
    // Only the JSON type is checked here; the text itself is left to from_text and never makes the
    // read fail.
    out = RecordStatus<Known>::from_text(value.get_ref<const std::string&>());
    return true;
}

bool read_value(const Json& value, TaskOrigin& out) {
    if (!value.is_boolean()) return false;
    // The origin travels as a plain boolean, true for from_later; tree() and TextWriter write it
    // back by the same rule.
    out = value.get<bool>() ? TaskOrigin::from_later : TaskOrigin::named;
    return true;
}

bool read_value(const Json& value, std::uint32_t& out) {
    // The parser gives whole numbers without a minus sign as unsigned. 4294967295 is still
    // accepted, while 4294967296 is refused instead of wrapping to 0.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::uint32_t>(number);
        return true;
    }
    // Among signed numbers only zero passes, which is how the parser delivers -0. Negative numbers
    // and fractions, 5.0 included, are refused.
    if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
        out = 0;
        return true;
    }
    return false;
}

// Declared ahead because the list and field readers call it for nested records, and its own body
// calls them.
template <WithFields Record>
bool read_value(const Json& value, Record& record);

template <class Record>
bool read_value(const Json& value, std::vector<Record>& out) {
    if (!value.is_array()) return false;
    out.reserve(value.size());
    for (const auto& element : value) {
        // One unreadable element fails the whole list. The element added for it stays in the list,
        // which does no harm as from_json then drops the entire record.
        if (!read_value(element, out.emplace_back())) return false;
    }
    return true;
}

template <class AField, class Record>
bool read_field(const Json& object, const AField& each, Record& record) {
    auto& target = record.*each.member;
    const auto found = object.find(each.key);
    if (found == object.end()) return AField::presence != required;
    if constexpr (AField::presence == when_set || AField::presence == or_null) {
        // Null counts as missing and leaves the optional untouched; otherwise emplace() makes an
        // empty value for the reader to fill. Fields of the other two kinds refuse null:
        // "currentTask": null is accepted, "laterItems": null is not.
        return found->is_null() || read_value(*found, target.emplace());
    } else {
        return read_value(*found, target);
    }
}

template <WithFields Record>
bool read_value(const Json& value, Record& record) {
    if (!value.is_object()) return false;
    // The fold stops at the first field that fails. Only keys from the table are looked up, so
    // unknown keys in the object are ignored and do not survive a read and a write.
    return std::apply([&](const auto&... each) { return (read_field(value, each, record) && ...); }, fields_of<Record>);
}

template <WithFields Record>
std::optional<Record> from_json(const Json& value) {
    // Starts from the record's own defaults, which is what a missing defaulted field keeps. The
    // half-filled record never leaves this function on failure.
    Record record;
    if (!read_value(value, record)) return std::nullopt;
    return record;
}

// The tree form, for small answers and for tests. Fields are added straight
// to the container, skipping the key search that operator[] does each time.
OrderedJson tree(const std::string& text) { return text; }
OrderedJson tree(std::uint32_t number) { return number; }
OrderedJson tree(bool flag) { return flag; }
template <class Known>
OrderedJson tree(const RecordStatus<Known>& status) {
    return status.text();
}
OrderedJson tree(TaskOrigin origin) { return origin == TaskOrigin::from_later; }

template <WithFields Record>
OrderedJson tree(const Record& record);

template <class Record>
OrderedJson tree(const std::optional<Record>& record) {
    return record ? tree(*record) : OrderedJson(nullptr);
}

template <class Record>
OrderedJson tree(const std::vector<Record>& records) {
    OrderedJson::array_t list;
    list.reserve(records.size());
    for (const auto& record : records) list.push_back(tree(record));
    return OrderedJson(std::move(list));
}

template <WithFields Record>
OrderedJson tree(const Record& record) {
    OrderedJson::object_t fields;
    fields.reserve(field_count<Record>);
    // Appending without a search could store a key twice, but by_key is built for all four records
    // through the store form and has already ruled that out.
    const auto add = [&](std::string_view key, const auto& value) { fields.emplace_back(key, tree(value)); };
    for_each_field<Record>([&](const auto& each) { write_field(each, record, add); });
    return OrderedJson(std::move(fields));
}

enum class TextForm {
    answer, // compact, in the records' own order: answers and events
    store,  // pretty with sorted keys: the store file, the same bytes the library writes for the sorted tree
};

// Writes records as JSON text in either form. A large state is written on
// every change, so this never builds a tree.
class TextWriter {
public:
    // Appends to the caller's string and keeps a reference to it, so the string must outlive the
    // writer. The indent is the depth of the line the value starts on; the writer adds no spaces
    // before the value's opening bracket, as the caller has already reached that place.
    TextWriter(std::string& out, TextForm form, std::size_t indent) : out_(out), form_(form), indent_(indent) {}

    void value(const std::string& text) { append_json_string(text, out_); }
    void value(std::uint32_t number) {
        // The largest 32-bit number has 10 digits, so the conversion always fits and its error
        // code needs no check.
        char buffer[16];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out_.append(buffer, result.ptr);
    }
    void value(bool flag) { out_ += flag ? "true" : "false"; }
    template <class Known>
    void value(const RecordStatus<Known>& status) {
        value(status.text());
    }
    void value(TaskOrigin origin) { value(origin == TaskOrigin::from_later); }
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
        // An empty list must leave early: close() takes off the two spaces that only the first
        // separate() adds. It also keeps the brackets together on one line in the store form.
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
    // A state with no task, empty lists and no last_reviewed_at gives
    // {"currentTask":null,"laterItems":[],"doneTasks":[]} in the answer form. The store form puts
    // doneTasks before laterItems, each on its own line.
    template <WithFields Record>
    void value(const Record& record) {
        out_ += '{';
        bool first = true;
        const auto write = [&](std::string_view key, const auto& field_value) {
            name(first, key);
            value(field_value);
        };
        const auto each = [&](const auto& field) { write_field(field, record, write); };
        if (form_ == TextForm::store) {
            for_each_field_by_key<Record>(each);
        } else {
            for_each_field<Record>(each);
        }
        // Relies on at least one field having been written, so that separate() has raised the
        // indent. Each of the four tables has a field that is always written; a table of when_set
        // fields alone would take the indent below its start.
        close('}');
    }

private:
    // Opens an object's next field. Kept apart from the fields' own writing,
    // which is spelled out per field, so the appends stay inlined.
    void name(bool& first, std::string_view key) {
        separate(first);
        out_ += '"';
        // Keys go out without escaping, so the tables must hold only names that need none in JSON.
        out_ += key;
        out_ += form_ == TextForm::store ? "\": " : "\":";
    }
    // Opens the next element of an object or array; nested values indent.
    void separate(bool& first) {
        if (!first) out_ += ',';
        // The indent rises once per container and close() lowers it again, so it is back at its
        // old value for the next sibling. Starting from 4, elements stand at 6 and the closing
        // bracket at 4. The answer form keeps the same count but never prints it.
        if (first) indent_ += 2;
        first = false;
        if (form_ == TextForm::store) {
            out_ += '\n';
            out_.append(indent_, ' ');
        }
    }
    void close(char bracket) {
        indent_ -= 2;
        if (form_ == TextForm::store) {
            out_ += '\n';
            out_.append(indent_, ' ');
        }
        out_ += bracket;
    }

    std::string& out_;
    TextForm form_;
    std::size_t indent_;
};

template <class Record>
std::string compact_text(const Record& record) {
    std::string out;
    TextWriter(out, TextForm::answer, 0).value(record);
    return out;
}

// Each stored value's type as the page's types name it.
std::string shape_type(std::type_identity<std::string>) { return "string"; }
std::string shape_type(std::type_identity<bool>) { return "boolean"; }
std::string shape_type(std::type_identity<std::uint32_t>) { return "number"; }
std::string shape_type(std::type_identity<TaskOrigin>) { return "boolean"; }
std::string shape_type(std::type_identity<RecordStatus<TaskStatus>>) { return "string"; }
std::string shape_type(std::type_identity<RecordStatus<ThoughtStatus>>) { return "string"; }
std::string shape_type(std::type_identity<FocusTask>) { return "FocusTask"; }
std::string shape_type(std::type_identity<LaterItem>) { return "LaterItem"; }
template <class Value>
std::string shape_type(std::type_identity<std::optional<Value>>) {
    // The optional is dropped from the type name; shape_of reports it through the flags beside the
    // name.
    return shape_type(std::type_identity<Value>{});
}
template <class Value>
std::string shape_type(std::type_identity<std::vector<Value>>) {
    return shape_type(std::type_identity<Value>{}) + "[]";
}

template <WithFields Record>
RecordShape shape_of(std::string_view name) {
    RecordShape shape{name, {}};
    for_each_field<Record>([&]<class AField>(const AField& each) {
        using Value = std::remove_cvref_t<decltype(std::declval<Record>().*each.member)>;
        // The type comes from the member itself, so a field of a new type does not compile until
        // shape_type knows it. For AppState, currentTask is a "FocusTask" with the null flag set
        // and laterItems a "LaterItem[]" with neither flag. A defaulted field sets neither because
        // it is always written.
        shape.fields.push_back({each.key, shape_type(std::type_identity<Value>{}), AField::presence == when_set,
                                AField::presence == or_null});
    });
    return shape;
}

} // namespace

// Kept by hand: a new record's table does not show up here until it is added to this list.
std::vector<RecordShape> record_shapes() {
    return {shape_of<FocusTask>("FocusTask"), shape_of<LaterItem>("LaterItem"), shape_of<AppState>("AppState"),
            shape_of<ReminderConfig>("ReminderConfig")};
}

OrderedJson to_json(const FocusTask& task) { return tree(task); }
OrderedJson to_json(const LaterItem& item) { return tree(item); }
OrderedJson to_json(const AppState& state) { return tree(state); }
OrderedJson to_json(const ReminderConfig& config) { return tree(config); }

std::string to_json_text(const AppState& state) { return compact_text(state); }
std::string to_json_text(const ReminderConfig& config) { return compact_text(config); }

// Continues whatever text is already in out. The caller passes the depth of the line it is on, so
// the closing brace lines up with that line.
void append_store_text(const AppState& state, std::string& out, std::size_t indent) {
    TextWriter(out, TextForm::store, indent).value(state);
}
void append_store_text(const ReminderConfig& config, std::string& out, std::size_t indent) {
    TextWriter(out, TextForm::store, indent).value(config);
}
void append_store_text(const LaterItem& item, std::string& out, std::size_t indent) {
    TextWriter(out, TextForm::store, indent).value(item);
}
void append_store_text(const FocusTask& task, std::string& out, std::size_t indent) {
    TextWriter(out, TextForm::store, indent).value(task);
}
// Gives the same form as compact_text, but adds to the caller's string instead of returning a new
// one.
void append_json_text(const LaterItem& item, std::string& out) { TextWriter(out, TextForm::answer, 0).value(item); }
void append_json_text(const FocusTask& task, std::string& out) { TextWriter(out, TextForm::answer, 0).value(task); }

// The readers have a name each because overloads cannot differ in return type alone. Nothing is
// returned if a required field is missing or a known one has the wrong type.
std::optional<FocusTask> focus_task_from_json(const Json& value) { return from_json<FocusTask>(value); }
std::optional<LaterItem> later_item_from_json(const Json& value) { return from_json<LaterItem>(value); }
std::optional<AppState> app_state_from_json(const Json& value) { return from_json<AppState>(value); }
std::optional<ReminderConfig> reminder_from_json(const Json& value) { return from_json<ReminderConfig>(value); }

} // namespace brenlo
