#pragma once
#include <string>
#include <string_view>

namespace brenlo {

// Removes leading and trailing characters with the Unicode White_Space
// property from UTF-8 text; white space inside the text stays.
std::string_view trim_unicode(std::string_view text);

} // namespace brenlo
