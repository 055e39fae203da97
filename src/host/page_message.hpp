#pragma once
// A page's call as it crosses the bridge: {"cmd": name, "args": value}. The
// shell decodes it here, so the rules hold without a web view.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace brenlo {

struct PageMessage {
    std::string command;
    nlohmann::json args; // as sent; an empty object when missing or null
};

// The message's JSON text, or the error text the page's promise is rejected
// with.
Result<PageMessage> decode_page_message(std::string_view text);

} // namespace brenlo
