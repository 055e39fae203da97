#include "host/page_message.hpp"

namespace brenlo {

Result<PageMessage> decode_page_message(std::string_view text) {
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
