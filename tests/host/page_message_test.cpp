/*
 * Checks how text posted by a page is decoded into a command name with its arguments, or refused
 * with a fixed sentence. The cases go straight to decode_page_message, so no window, store or host
 * takes part. They run from text without a usable command, through odd arguments that are still
 * passed on, to nesting just at and beyond the depth limit. Both refusal sentences are compared
 * word for word, so a change to their wording must be made here too.
 */
#include <gtest/gtest.h>

#include "base/page_message.hpp"

namespace brenlo {
namespace {

TEST(PageMessage, RefusesAMessageWithoutACommandName) {
    const char* cases[] = {
        "",            // nothing came: the page posted undefined
        R"({"cmd": )", // cut short
        R"("get_state")",
        R"(["get_state", {}])",
        "null",
        "{}",
        R"({"args": {}})",
        R"({"cmd": null})",
        R"({"cmd": 7})",
        R"({"cmd": ["get_state"]})",
        R"({"CMD": "get_state"})", // names are exact
    };
    for (const char* text : cases) {
        // The ASSERT below leaves the test at the first accepted text, so error() is read only
        // from a refusal.
        const Result<PageMessage> message = decode_page_message(text);
        ASSERT_FALSE(message.ok()) << text;
        EXPECT_EQ(message.error(), "A bridge message needs a command name in \"cmd\".") << text;
    }
}

TEST(PageMessage, GivesTheCommandAndItsArgumentsAsSent) {
    struct Case {
        const char* text;
        const char* command;
        // Braces around a pair that starts with a string build an object, so {{"title", "Call
        // Jo"}} is {"title": "Call Jo"}, while {1, 2} builds the array [1, 2].
        nlohmann::json args;
    };
    // Missing and null args both come out as an empty object; other values keep their type, even
    // false.
    const Case cases[] = {
        {R"({"cmd": "add_task", "args": {"title": "Call Jo"}})", "add_task", {{"title", "Call Jo"}}},
        {R"({"cmd": "get_state"})", "get_state", nlohmann::json::object()},
        {R"({"cmd": "get_state", "args": null})", "get_state", nlohmann::json::object()},
        {R"({"args": {}, "cmd": "get_state", "extra": 1})", "get_state", nlohmann::json::object()},
        // An empty name, and arguments that are no object, are for the
        // command's router to refuse.
        {R"({"cmd": ""})", "", nlohmann::json::object()},
        {R"({"cmd": "add_task", "args": [1, 2]})", "add_task", {1, 2}},
        {R"({"cmd": "add_task", "args": "Call Jo"})", "add_task", "Call Jo"},
        {R"({"cmd": "add_task", "args": false})", "add_task", false},
    };
    for (const auto& c : cases) {
        const Result<PageMessage> message = decode_page_message(c.text);
        ASSERT_TRUE(message.ok()) << c.text << ": " << message.error();
        EXPECT_EQ(message->command, c.command) << c.text;
        EXPECT_EQ(message->args, c.args) << c.text;
    }
}

// Deep input is refused before it is parsed: the library copies, compares and
// writes values recursively, and a message 50,000 levels deep never answered.
TEST(PageMessage, RefusesAMessageNestedDeeperThanTheLimitBeforeParsingIt) {
    // Closing brackets match the opening ones, so depth is the one reason to refuse: in_args(64)
    // is one object around 63 arrays, in_event(64) two objects around 62.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const auto in_args = [&](std::size_t depth) { // the message's own object is the first level
        return R"({"cmd": "add_task", "args": )" + nested(depth - 1) + "}";
    };
    const auto in_event = [&](std::size_t depth) { // the message, then args, then the payload
        return R"({"cmd": "shell:event.emit", "args": {"event": "page-note", "payload": )" + nested(depth - 2) + "}}";
    };
    const std::string refusal = "A bridge message may nest at most 64 levels deep.";
    struct Case {
        const char* what;
        std::string text;
        bool refused;
    };
    const std::size_t limit = page_message_depth_limit;
    // Broken syntax must not hide the depth. The row of open objects reaches level 65 and closes
    // none; the cut-off message keeps its 28-character start, all 64 opening brackets and 12
    // closing ones. The title in the last case holds 1,002 brackets after an escaped quote, so
    // taking that quote for the end of the string would count far past the limit.
    const Case cases[] = {
        {"args at the limit", in_args(limit), false},
        {"args one over", in_args(limit + 1), true},
        {"args 50,000 deep", in_args(50'000), true},
        {"args 1,000,000 deep", in_args(1'000'000), true},
        {"an event payload at the limit", in_event(limit), false},
        {"an event payload one over", in_event(limit + 1), true},
        {"an event payload 50,000 deep", in_event(50'000), true},
        {"an event payload 1,000,000 deep", in_event(1'000'000), true},
        {"objects one over", R"({"cmd": "x", "args": )" + std::string(limit, '{'), true},
        {"a cut-off message one over", in_args(limit + 1).substr(0, 40 + limit), true},
        // Brackets in strings are text, escaped quotes included.
        {"brackets in a string", R"({"cmd": "add_task", "args": {"title": "\"[{)" + std::string(1'000, '[') + R"("}})",
         false},
    };
    for (const auto& c : cases) {
        const Result<PageMessage> message = decode_page_message(c.text);
        EXPECT_EQ(!message.ok(), c.refused) << c.what;
        if (c.refused && !message.ok()) {
            EXPECT_EQ(message.error(), refusal) << c.what;
        }
    }
    const auto deepest = decode_page_message(in_event(limit));
    ASSERT_TRUE(deepest.ok());
    EXPECT_EQ(deepest->command, "shell:event.emit");
    EXPECT_TRUE(nlohmann::json(deepest->args["payload"]).is_array());
}

} // namespace
} // namespace brenlo
