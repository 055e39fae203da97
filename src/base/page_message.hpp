#pragma once
// A page's call as it crosses the bridge: {"cmd": name, "args": value}. The
// shell decodes it here, so the rules hold without a web view.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace brenlo {

// Levels of arrays and objects a message may nest, itself included: far more
// than any page's call needs, and shallow enough for every recursive step
// that a value takes after it is decoded.
inline constexpr std::size_t page_message_depth_limit = 64;

struct PageMessage {
    std::string command;
    nlohmann::json args; // as sent; an empty object when missing or null
};

// Why a message nested past the limit is refused.
std::string page_message_too_deep_text();

// The message's JSON text, or the error text the page's promise is rejected
// with.
Result<PageMessage> decode_page_message(std::string_view text);

} // namespace brenlo
