#include <gtest/gtest.h>

#include "host/page_message.hpp"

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
        const Result<PageMessage> message = decode_page_message(text);
        ASSERT_FALSE(message.ok()) << text;
        EXPECT_EQ(message.error(), "A bridge message needs a command name in \"cmd\".") << text;
    }
}

TEST(PageMessage, GivesTheCommandAndItsArgumentsAsSent) {
    struct Case {
        const char* text;
        const char* command;
        nlohmann::json args;
    };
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

} // namespace
} // namespace brenlo
