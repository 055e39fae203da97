#pragma once
// The answer to one call, from a page or the command line: a JSON value, or
// the error text with which the caller's promise is rejected. The same shape
// from the router through the host and the shell to the page.
#include <functional>
#include <string>

#include "base/json_text.hpp"

namespace brenlo {

struct Answer {
    bool ok = true;
    JsonText value;    // the answer when ok
    std::string error; // the error text otherwise
};
using Reply = std::function<void(Answer)>;

} // namespace brenlo
