#include "core/state_text.hpp"

#include <iterator>
#include <string_view>
#include <utility>

#include "base/json_text.hpp"

namespace brenlo {

namespace {

template <class Record>
using Texts = StateTexts::Texts<Record>;
template <class Record>
using List = StateTexts::List<Record>;

template <class Record>
std::unique_ptr<const Texts<Record>> write_texts(const Record& record, std::size_t element_indent) {
    auto texts = std::make_unique<Texts<Record>>();
    texts->record = record;
    append_store_text(record, texts->stored, element_indent);
    append_json_text(record, texts->json);
    return texts;
}

// Makes `kept` hold the texts of `records`, in their order. The operations
// append, insert at the front, remove one element or change one in place, so
// the lists are walked side by side: an element equal to the next kept one,
// or to the one after it (the next was removed), keeps its texts; any other
// is written anew, and replaces the kept one when it has the same id. Only
// equal records ever share texts, so an unforeseen change costs time, never
// correctness.
template <class Record>
std::size_t follow_list(List<Record>& kept, const std::vector<Record>& records, std::size_t element_indent) {
    std::size_t same = 0;
    while (same < kept.size() && same < records.size() && kept[same]->record == records[same]) ++same;
    if (same == kept.size() && same == records.size()) return 0;
    List<Record> rest;
    rest.reserve(records.size() - same);
    std::size_t written = 0;
    std::size_t old = same;
    for (std::size_t at = same; at < records.size(); ++at) {
        const Record& record = records[at];
        if (old < kept.size() && kept[old]->record == record) {
            rest.push_back(std::move(kept[old++]));
        } else if (old + 1 < kept.size() && kept[old + 1]->record == record) {
            rest.push_back(std::move(kept[old + 1]));
            old += 2;
        } else {
            if (old < kept.size() && kept[old]->record.id == record.id) ++old;
            rest.push_back(write_texts(record, element_indent));
            ++written;
        }
    }
    kept.resize(same);
    kept.insert(kept.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return written;
}

void pad(std::string& out, std::size_t indent) { out.append(indent, ' '); }

template <class Record>
std::size_t stored_size(const List<Record>& list, std::size_t element_indent) {
    std::size_t size = 0;
    for (const auto& texts : list) size += texts->stored.size() + element_indent + 2;
    return size;
}

template <class Record>
std::size_t json_size(const List<Record>& list) {
    std::size_t size = 0;
    for (const auto& texts : list) size += texts->json.size() + 1;
    return size;
}

// A list as the store file writes it: the library's pretty form.
template <class Record>
void append_stored_list(const List<Record>& list, std::string& out, std::size_t indent) {
    if (list.empty()) {
        out += "[]";
        return;
    }
    std::string separator = ",\n";
    pad(separator, indent + 2);
    out += '[';
    std::string_view before = std::string_view(separator).substr(1);
    for (const auto& texts : list) {
        out.append(before);
        out.append(texts->stored);
        before = separator;
    }
    out += '\n';
    pad(out, indent);
    out += ']';
}

template <class Record>
void append_json_list(const List<Record>& list, std::string& out) {
    out += '[';
    std::string_view before;
    for (const auto& texts : list) {
        out.append(before);
        out.append(texts->json);
        before = ",";
    }
    out += ']';
}

} // namespace

void StateTexts::follow(const AppState& state) {
    const std::size_t element_indent = indent_ + 4;
    written_ =
        follow_list(later_, state.later_items, element_indent) + follow_list(done_, state.done_tasks, element_indent);
}

// The keys in the order the library sorts them: currentTask, doneTasks,
// lastReviewedAt, laterItems.
void StateTexts::append_store_text(const AppState& state, std::string& out) {
    follow(state);
    const std::size_t inner = indent_ + 2;
    out.reserve(out.size() + stored_size(later_, inner + 2) + stored_size(done_, inner + 2) + 1024);
    out += "{\n";
    pad(out, inner);
    out += "\"currentTask\": ";
    if (state.current_task) {
        brenlo::append_store_text(*state.current_task, out, inner);
    } else {
        out += "null";
    }
    out += ",\n";
    pad(out, inner);
    out += "\"doneTasks\": ";
    append_stored_list(done_, out, inner);
    if (state.last_reviewed_at) {
        out += ",\n";
        pad(out, inner);
        out += "\"lastReviewedAt\": ";
        append_json_string(*state.last_reviewed_at, out);
    }
    out += ",\n";
    pad(out, inner);
    out += "\"laterItems\": ";
    append_stored_list(later_, out, inner);
    out += '\n';
    pad(out, indent_);
    out += '}';
}

// The records' own order: currentTask, laterItems, doneTasks, lastReviewedAt.
std::string StateTexts::json_text(const AppState& state) {
    follow(state);
    std::string out;
    out.reserve(json_size(later_) + json_size(done_) + 1024);
    out += "{\"currentTask\":";
    if (state.current_task) {
        append_json_text(*state.current_task, out);
    } else {
        out += "null";
    }
    out += ",\"laterItems\":";
    append_json_list(later_, out);
    out += ",\"doneTasks\":";
    append_json_list(done_, out);
    if (state.last_reviewed_at) {
        out += ",\"lastReviewedAt\":";
        append_json_string(*state.last_reviewed_at, out);
    }
    out += '}';
    return out;
}

} // namespace brenlo
