#include "base/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace brenlo {

namespace {

using Json = nlohmann::json;

constexpr std::uint64_t each_byte(std::uint8_t byte) { return 0x0101010101010101u * byte; }

// True when any of the eight bytes is a control character, non-ASCII, a quote
// or a backslash: the bytes that need more than a copy. Eight at a time,
// because the store's texts are long runs of plain ASCII.
constexpr bool needs_escaping(std::uint64_t word) {
    const auto has_zero = [](std::uint64_t v) { return (v - each_byte(0x01)) & ~v & each_byte(0x80); };
    const std::uint64_t below_space = (word - each_byte(0x20)) & ~word & each_byte(0x80);
    const std::uint64_t high = word & each_byte(0x80);
    return (below_space | high | has_zero(word ^ each_byte('"')) | has_zero(word ^ each_byte('\\'))) != 0;
}

bool is_plain(const std::string& text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if (needs_escaping(word)) return false;
    }
    // The last few bytes, padded with a plain letter to a whole word.
    std::uint64_t word = each_byte('a');
    std::memcpy(&word, at, static_cast<std::size_t>(end - at));
    return !needs_escaping(word);
}

} // namespace

void append_json_string(const std::string& text, std::string& out) {
    if (is_plain(text)) {
        const std::size_t at = out.size();
        out.resize(at + text.size() + 2);
        char* to = out.data() + at;
        to[0] = '"';
        text.copy(to + 1, text.size());
        to[text.size() + 1] = '"';
        return;
    }
    // Escapes and UTF-8 checks are left to the library, so both writers
    // always agree byte for byte.
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

template <class Number>
void write_number(Number number, std::string& out) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

// An object or array: open, each item on a line of its own one step in,
// close on a line of its own; when empty, the two brackets alone.
template <class Items, class WriteItem>
void write_nested(const Items& items, char open, char close, std::string& out, std::size_t indent,
                  WriteItem write_item) {
    out += open;
    if (items.empty()) {
        out += close;
        return;
    }
    bool first = true;
    for (const auto& item : items) {
        out += first ? "\n" : ",\n";
        first = false;
        out.append(indent + 2, ' ');
        write_item(item);
    }
    out += '\n';
    out.append(indent, ' ');
    out += close;
}

void write(const Json& value, std::string& out, std::size_t indent) {
    switch (value.type()) {
    case Json::value_t::object:
        write_nested(value.get_ref<const Json::object_t&>(), '{', '}', out, indent, [&](const auto& member) {
            append_json_string(member.first, out);
            out += ": ";
            write(member.second, out, indent + 2);
        });
        return;
    case Json::value_t::array:
        write_nested(value.get_ref<const Json::array_t&>(), '[', ']', out, indent,
                     [&](const Json& element) { write(element, out, indent + 2); });
        return;
    case Json::value_t::string:
        append_json_string(value.get_ref<const std::string&>(), out);
        return;
    case Json::value_t::number_integer:
        write_number(value.get<std::int64_t>(), out);
        return;
    case Json::value_t::number_unsigned:
        write_number(value.get<std::uint64_t>(), out);
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::null:
        out += "null";
        return;
    default:
        // Fractions and binary values are rare here; the library writes them.
        out += value.dump(2, ' ', false, Json::error_handler_t::replace);
        return;
    }
}

} // namespace

void append_pretty_json(const Json& value, std::string& out, std::size_t indent) { write(value, out, indent); }

std::string pretty_json(const Json& value) {
    std::string out;
    write(value, out, 0);
    return out;
}

} // namespace brenlo
