#include "base/page_message.hpp"

namespace brenlo {

namespace {

// Whether arrays and objects in the JSON text nest deeper than the limit,
// found in one pass over the bytes, before anything is parsed: the library
// copies, compares and writes values recursively, so a deep one must never
// become a tree. Brackets inside strings do not count; text that is no JSON
// is left for the parser to refuse.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

std::string page_message_too_deep_text() {
    return "A bridge message may nest at most " + std::to_string(page_message_depth_limit) + " levels deep.";
}

Result<PageMessage> decode_page_message(std::string_view text) {
    if (nests_deeper_than(text, page_message_depth_limit)) {
        return Error{page_message_too_deep_text()};
    }
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        return Error{"A bridge message needs a command name in \"cmd\"."};
    }
    // Arguments of another kind go on as sent: each command reads its own.
    nlohmann::json args = parsed.value("args", nlohmann::json::object());
    if (args.is_null()) args = nlohmann::json::object();
    return PageMessage{parsed["cmd"].get<std::string>(), std::move(args)};
}

} // namespace brenlo
