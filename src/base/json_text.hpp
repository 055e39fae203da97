#pragma once
// JSON text as the program writes it. The store file's text: the same bytes as nlohmann's dump(2) with non-ASCII
// kept and broken UTF-8 replaced, written faster. Most strings in the store
// are plain ASCII ids, timestamps and short texts; those are copied whole
// instead of being decoded byte by byte.
#include <cstddef>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace brenlo {

// A JSON value as compact text: the form in which answers and events travel
// to pages and to the command line. Made from a tree, or taken as text that a
// writer rendered straight from records, so a large state is never built as a
// tree only to be written out again.
struct JsonText {
    std::string text = "null";

    JsonText() = default;
    JsonText(std::nullptr_t) {}
    JsonText(const nlohmann::ordered_json& value)
        : text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) {}
    JsonText(const nlohmann::json& value)
        : text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}
    static JsonText from_text(std::string text) {
        JsonText json;
        json.text = std::move(text);
        return json;
    }

    // The value read back (tests and the few callers that look inside).
    nlohmann::ordered_json tree() const { return nlohmann::ordered_json::parse(text, nullptr, false); }
    bool operator==(const JsonText&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const JsonText& json) { return out << json.text; }
};

std::string pretty_json(const nlohmann::json& value);

// The same form appended to `out` for a value nested `indent` spaces deep.
void append_pretty_json(const nlohmann::json& value, std::string& out, std::size_t indent);

// A string as JSON text, quoted and escaped the way the library writes it
// (non-ASCII kept, broken UTF-8 replaced); the compact and pretty forms agree.
void append_json_string(const std::string& text, std::string& out);

} // namespace brenlo
