#include "core/text.hpp"

#include <cstdint>
#include <optional>
#include <system_error>

namespace brenlo {

namespace {

bool is_white_space(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

struct Decoded {
    char32_t code;
    std::size_t length;
};

// Malformed sequences decode as a non-space character, so they are kept.
Decoded decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

} // namespace

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_at(text, begin);
        if (!is_white_space(decoded.code)) break;
        begin += decoded.length;
    }
    // Walk forward remembering where the last non-space character ended, so
    // the end is found without decoding backwards.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const auto decoded = decode_at(text, at);
        at += decoded.length;
        if (!is_white_space(decoded.code)) end = at;
    }
    return text.substr(begin, end - begin);
}

// The standard library's message is the C library's own text, read in a
// thread-safe way on every platform.
std::string errno_text(int code) { return std::generic_category().message(code); }

} // namespace brenlo
