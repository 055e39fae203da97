#pragma once
#include <string>
#include <string_view>

namespace brenlo {

// Removes leading and trailing characters with the Unicode White_Space
// property from UTF-8 text; white space inside the text stays.
std::string_view trim_unicode(std::string_view text);

// The system's words for an errno value. Unlike strerror, safe while other
// threads ask too.
std::string errno_text(int code);

} // namespace brenlo
