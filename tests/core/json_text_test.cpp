#include <gtest/gtest.h>

#include "base/json_text.hpp"

namespace brenlo {
namespace {

using Json = nlohmann::json;

// The fast writer must give exactly the library's pretty form, so a store
// file never changes shape with the writer.
TEST(PrettyJson, WritesTheLibrarysPrettyFormByteForByte) {
    const char* cases[] = {
        "{}",
        "[]",
        "null",
        R"({"a": {}, "b": [], "c": [[], {}], "d": null})",
        R"({"state": {"laterItems": [{"id": "x", "text": "Buy milk", "status": "pending"}], "currentTask": null},
            "theme": "dark", "installId": ""})",
        R"({"n": [0, -0, 1, -1, 4294967295, 18446744073709551615, -9223372036854775808, 1.5, 1e300, -0.0, 2.0]})",
        R"({"t": true, "f": false})",
        R"({"q": "say \"hi\"", "s": "back\\slash", "c": "tab\tnew\nline\r\b\f\u0001\u001f", "d": "\u007f"})",
        R"({"u": "café ☕ 日本 😀", "k\u00e9y": 1})",
        R"([[[["deep"]]]])",
    };
    for (const char* text : cases) {
        const auto value = Json::parse(text);
        EXPECT_EQ(pretty_json(value), value.dump(2, ' ', false, Json::error_handler_t::replace)) << text;
    }
}

TEST(PrettyJson, ReplacesBrokenUtf8LikeTheLibrary) {
    const Json value = {{"broken", std::string("a\xff"
                                               "b\xc3")},
                        {std::string("k\xe2\x82"), 1}};
    EXPECT_EQ(pretty_json(value), value.dump(2, ' ', false, Json::error_handler_t::replace));
}

// Plain runs are checked eight bytes at a time: a byte that needs escaping
// must be found at every position, in a whole word and in the tail.
TEST(PrettyJson, FindsEveryByteThatNeedsEscapingWhereverItIs) {
    const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", " ", "~", "\xc3\xa9", "\xff"};
    for (const auto& special : specials) {
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string text(17, 'a');
            text.insert(at, special);
            std::string written;
            append_json_string(text, written);
            EXPECT_EQ(written, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)) << at;
        }
    }
}

} // namespace
} // namespace brenlo
