/*
 * Sends named commands with JSON arguments through route and run_call and checks the answer, the
 * events, the text in the store file and the exit status. The helpers call and cli turn one
 * request into a value that can be inspected; the Fixture they are given carries the state from
 * one request to the next. So the order of requests matters inside a test: a timer needs a current
 * task, an edit needs an added thought. Arguments are checked before a command runs, and a refused
 * request is expected to leave no event and no file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "core/cli.hpp"
#include "core/router.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

using testing::Fixture;

// Keeps the two results of route apart: a refused argument gives taken true with an answer that is
// not ok, an unknown name gives taken false and leaves answer empty.
struct Call {
    bool taken = false;
    std::optional<Answer> answer;
};

// The reply writes into the local result through a reference, and result is returned right after
// route, so this helper only fits commands that answer before route returns. Json::parse throws on
// malformed text before anything is routed.
Call call(Fixture& f, std::string_view name, const char* args = "{}") {
    Call result;
    result.taken = route(task_commands(), f.app, name, Json::parse(args),
                         [&](Answer answer) { result.answer = std::move(answer); });
    return result;
}

TEST(Router, RefusesBadArgumentsNamingTheCommandAndKeyAndRunsNothing) {
    Fixture f;
    // The error column is searched for inside the answer's error, so a bare key checks only that
    // it is named, while longer entries pin the wording. 30.0 and 1e2 are whole in value, but the
    // JSON library reads them as floating-point numbers, so they are refused like 12.5. 4294967296
    // is one above the largest 32-bit unsigned value. An array as arguments simply has no keys.
    const struct {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"start_task_timer", R"({"minutes": -5})",
         "start_task_timer: argument \"minutes\" must be a whole number from 0 to 4294967295"},
        {"start_task_timer", R"({"minutes": 12.5})", "minutes"},
        {"start_task_timer", R"({"minutes": 30.0})", "minutes"},
        {"start_task_timer", R"({"minutes": 1e2})", "minutes"},
        {"start_task_timer", R"({"minutes": "30"})", "minutes"},
        {"start_task_timer", R"({"minutes": 4294967296})", "minutes"},
        {"start_task_timer", R"({"minutes": null})", "minutes"},
        {"start_task_timer", R"({})", "start_task_timer: argument \"minutes\" is missing"},
        {"add_later_item", R"({})", "add_later_item: argument \"text\" is missing"},
        {"add_later_item", R"({"text": null})", "add_later_item: argument \"text\" must be a string, not null"},
        {"add_later_item", R"({"text": 5})", "text"},
        {"set_current_task", R"({"title": ["x"]})", "set_current_task: argument \"title\""},
        {"edit_later_item", R"({"text": "x"})", "edit_later_item: argument \"id\" is missing"},
        {"edit_later_item", R"({"id": "x"})", "edit_later_item: argument \"text\" is missing"},
        {"promote_later_item", R"({"id": 1})", "promote_later_item: argument \"id\""},
        {"drop_later_item", R"([])", "drop_later_item: argument \"id\" is missing"},
    };
    for (const auto& c : cases) {
        const auto result = call(f, c.command, c.args);
        ASSERT_TRUE(result.taken);
        ASSERT_TRUE(result.answer);
        EXPECT_FALSE(result.answer->ok) << c.command << " " << c.args;
        EXPECT_NE(result.answer->error.find(c.error), std::string::npos) << result.answer->error;
    }
    EXPECT_TRUE(f.events.empty());
    EXPECT_FALSE(std::filesystem::exists(f.file));
}

TEST(Router, AcceptsTheExactTypesAndIgnoresExtraKeys) {
    Fixture f;
    // Gives the timers below a task to belong to; without a current task start_task_timer answers
    // ok and changes nothing, and there would be no timerMinutes to read.
    EXPECT_TRUE(call(f, "set_current_task", R"({"title": "Focus", "color": "red"})").answer->ok);
    // Tries both ends of the range. The largest value comes last because it stays in the state and
    // is read back below, which shows that it is stored without wrapping.
    for (const char* args : {R"({"minutes": 30})", R"({"minutes": 0})", R"({"minutes": 4294967295})"}) {
        const auto result = call(f, "start_task_timer", args);
        EXPECT_TRUE(result.answer->ok) << args;
    }
    EXPECT_EQ(call(f, "get_state").answer->value.tree()["currentTask"]["timerMinutes"], 4294967295u);

    const auto empty = call(f, "add_later_item", R"({"text": ""})");
    EXPECT_TRUE(empty.answer->ok);
    EXPECT_TRUE(empty.answer->value.tree()["laterItems"].empty());

    call(f, "add_later_item", R"({"text": "Idea"})");
    // The id is made when the thought is added, so it has to be read from the state before the
    // edit can name it.
    const auto id = call(f, "get_state").answer->value.tree()["laterItems"][0]["id"].get<std::string>();
    const auto edited = call(f, "edit_later_item", (R"({"id": ")" + id + R"(", "text": "Better", "x": null})").c_str());
    EXPECT_EQ(edited.answer->value.tree()["laterItems"][0]["text"], "Better");
}

TEST(Router, EveryTaskCommandAnswersAWholeStateInKeyOrder) {
    Fixture f;
    for (const char* name : {"get_state", "interrupt_current_task", "complete_current_task", "clear_done_tasks"}) {
        const auto result = call(f, name);
        ASSERT_TRUE(result.answer && result.answer->ok) << name;
        // Compares the raw text, not the parsed tree, because only the text shows the order of the
        // keys and the compact form without spaces.
        EXPECT_EQ(result.answer->value.text, R"({"currentTask":null,"laterItems":[],"doneTasks":[]})") << name;
    }
    const auto promoted = call(f, "promote_later_item", R"({"id": "none"})");
    EXPECT_EQ(promoted.answer->value.text, R"({"currentTask":null,"laterItems":[],"doneTasks":[]})");
}

// The router tells every window of a changed state once, with the very text
// it answers; a request that changes nothing, and reading (even when it
// prunes old done tasks and saves), tells nobody.
TEST(Router, AnnouncesEachChangedStateOnceWithItsAnswerAndNothingElse) {
    Fixture f;
    f.seed(R"({"state": {"doneTasks": [{"id": "old", "title": "O", "status": "done", "createdAt": "c",
                                        "completedAt": "2020-01-01T00:00:00Z"}]}})");
    // Lacks its closing brace, which each step adds, with or without more keys. The id is the one
    // expected for the first thought added, so "Idea" has to stay first.
    const std::string idea = R"({"id": "00000000-0000-4000-8000-000000000001")";
    // The steps build on each other. Blank text and a timer without a task are silent, yet
    // drop_later_item announces even for an id that matches nothing. Promoting is silent while
    // "Focus" is the current task and works once interrupt_current_task has made room. The last
    // step finishes the promoted thought, whose text was edited to "Better".
    const struct {
        const char* command;
        std::string args;
        bool announced;
    } steps[] = {
        {"get_state", "{}", false},
        {"start_task_timer", R"({"minutes": 5})", false},
        {"interrupt_current_task", "{}", false},
        {"complete_current_task", "{}", false},
        {"set_current_task", R"({"title": " "})", false},
        {"add_later_item", R"({"text": ""})", false},
        {"promote_later_item", R"({"id": "none"})", false},
        {"clear_done_tasks", "{}", true},
        {"drop_later_item", R"({"id": "none"})", true},
        {"add_later_item", R"({"text": "Idea"})", true},
        {"edit_later_item", idea + R"(, "text": "Better"})", true},
        {"edit_later_item", idea + R"(, "text": " "})", false},
        {"set_current_task", R"({"title": "Focus"})", true},
        {"start_task_timer", R"({"minutes": 25})", true},
        {"promote_later_item", idea + "}", false},
        {"interrupt_current_task", "{}", true},
        {"promote_later_item", idea + "}", true},
        {"complete_current_task", "{}", true},
    };
    EXPECT_EQ(f.reread()["state"]["doneTasks"].size(), 1u);
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " " + step.args);
        const auto before = f.events.size();
        const auto result = call(f, step.command, step.args.c_str());
        ASSERT_TRUE(result.answer && result.answer->ok);
        if (!step.announced) {
            EXPECT_EQ(f.events.size(), before);
            continue;
        }
        ASSERT_EQ(f.events.size(), before + 1);
        EXPECT_EQ(f.events.back().name, "state-changed");
        EXPECT_EQ(f.events.back().payload, result.answer->value.tree());
    }
    EXPECT_EQ(f.reread()["state"]["doneTasks"].size(), 1u) << "the old one pruned, the finished one kept";
    EXPECT_EQ(f.reread()["state"]["doneTasks"][0]["title"], "Better");
}

TEST(Router, NamesAreMatchedExactly) {
    Fixture f;
    // The last name is well formed but not in this table. The reply callback must stay uncalled
    // for a miss, so the caller of route has to report it, with not_taken_text.
    for (const char* name : {"Get_State", "get_state ", "getState", "", "close_capture"}) {
        const auto result = call(f, name);
        EXPECT_FALSE(result.taken) << name;
        EXPECT_FALSE(result.answer);
    }
    EXPECT_EQ(not_taken_text("Get_State"), "command \"Get_State\" is not taken");
}

TEST(Router, AThrowingCommandIsAnsweredWithAnErrorNotAnException) {
    Fixture f;
    // The handler throws before it replies. Route must turn the exception into an answer made of
    // the command's name and the exception's text, "boom: bad", and still return true.
    CommandTable table = {Command{"boom",
                                  [](AppContext&, const Json&, const Reply&) { throw std::runtime_error("bad"); },
                                  {},
                                  AnswerType::nothing}};
    std::optional<Answer> answer;
    EXPECT_TRUE(route(table, f.app, "boom", Json::object(), [&](Answer a) { answer = a; }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, "boom: bad");
}

// What the table declares is what the help and the page are made from, so it
// must be what the command decodes and answers.
TEST(Router, EachCommandDeclaresTheArgumentsItDecodesAndWhatItAnswers) {
    const CommandTable table = core_commands();
    const auto find = [&](std::string_view name) {
        return std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    };
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, ArgType>> args;
        AnswerType answer;
    };
    const Row rows[] = {
        {"get_state", {}, AnswerType::state},
        {"edit_later_item", {{"id", ArgType::text}, {"text", ArgType::text}}, AnswerType::state},
        {"start_task_timer", {{"minutes", ArgType::whole}}, AnswerType::state},
        {"set_reminder", {{"enabled", ArgType::flag}, {"time", ArgType::text}}, AnswerType::reminder},
        {"get_theme", {}, AnswerType::text},
        {"get_save_status", {}, AnswerType::save_status},
        {"send_feedback",
         {{"message", ArgType::text}, {"kind", ArgType::text}, {"locale", ArgType::text}},
         AnswerType::nothing},
        {"get_feedback_service", {}, AnswerType::feedback_service},
    };
    for (const Row& row : rows) {
        const auto command = find(row.name);
        ASSERT_NE(command, table.end()) << row.name;
        std::vector<std::pair<std::string, ArgType>> declared;
        for (const ArgSpec& arg : command->args) declared.emplace_back(arg.key, arg.type);
        EXPECT_EQ(declared, row.args) << row.name;
        EXPECT_EQ(command->answer, row.answer) << row.name;
    }

    // Every declared argument is one the command asks for, in that order.
    Fixture f;
    // Each round offers the arguments known so far and expects the next one to be reported
    // missing. For edit_later_item, {} must give "id", then {"id": ""} must give "text". The last
    // argument is added after the last call, so no command here gets its full set and runs.
    for (const Command& command : table) {
        Json given = Json::object();
        for (const ArgSpec& arg : command.args) {
            std::optional<Answer> answer;
            route(table, f.app, command.name, given, [&](Answer a) { answer = std::move(a); });
            ASSERT_TRUE(answer) << command.name;
            EXPECT_EQ(answer->error, command.name + ": argument \"" + arg.key + "\" is missing");
            // The filler must have the declared type, or the next round would complain about this
            // key instead of the one after it.
            given[arg.key] = arg.type == ArgType::text ? Json("") : arg.type == ArgType::whole ? Json(1) : Json(true);
        }
    }
}

TEST(Router, RefusesTextsPastTheirLimitNamingIt) {
    Fixture f;
    const std::string at_limit(text_limit, 'a');
    // With a limit of 10000, as the error text states it, wide is 20000 bytes long but 10000
    // characters, and it is accepted: the limit counts characters. With "e" added it is 10001 and
    // refused.
    std::string wide;
    for (std::size_t i = 0; i < text_limit; ++i) wide += "\u00e9"; // two bytes, one character
    // The padded text is three characters over the limit before trimming and is still taken, so
    // spaces and newlines around a text do not count towards it.
    const struct {
        const char* command;
        const char* key;
        std::string text;
        bool taken;
    } cases[] = {
        {"add_later_item", "text", at_limit, true},     {"add_later_item", "text", "  " + at_limit + "\n", true},
        {"add_later_item", "text", wide, true},         {"add_later_item", "text", at_limit + "b", false},
        {"edit_later_item", "text", wide + "e", false}, {"set_current_task", "title", at_limit + "b", false},
        {"set_current_task", "title", at_limit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.text.size()));
        const auto before = f.events.size();
        // The id serves edit_later_item, which would otherwise lack an argument; the other two
        // commands ignore it as an extra key. It matches no thought, and the length is refused all
        // the same.
        Json args = {{c.key, c.text}, {"id", "x"}};
        std::optional<Answer> answer;
        route(task_commands(), f.app, c.command, args, [&](Answer a) { answer = std::move(a); });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->ok, c.taken) << answer->error;
        if (!c.taken) {
            EXPECT_NE(answer->error.find("the limit is 10000"), std::string::npos) << answer->error;
            EXPECT_EQ(f.events.size(), before);
        }
    }
}

struct CliRun {
    // The tests below expect 0 for success, 1 for refused arguments, 2 for an unknown name or a
    // malformed call, 3 for a store held elsewhere and 4 for an answer that is not saved. After 3
    // nothing was done; after 4 the change lives in memory.
    int status;
    std::string out, err;
};

CliRun cli(Fixture& f, std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = run_call(task_commands(), f.app, args, out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, PrintsTheAnswerAndReportsErrorsWithTheirStatus) {
    Fixture f;
    auto run = cli(f, {"add_later_item", R"({"text": "Call the plumber"})"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const auto answer = Json::parse(run.out);
    EXPECT_EQ(answer["laterItems"][0]["text"], "Call the plumber");
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(f.reread()["state"]["laterItems"].size(), 1u);

    run = cli(f, {"get_state"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with(R"({"currentTask":null,"laterItems":[{"id":)")) << run.out;

    run = cli(f, {"start_task_timer", R"({"minutes": -1})"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("minutes"), std::string::npos);

    run = cli(f, {"Get_State"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("not taken"), std::string::npos);

    // No command, one word too many, JSON that is not an object, and text that is not JSON. The
    // array is refused here, while route itself accepts one and finds no keys in it.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {}, {"get_state", "{", "x"}, {"get_state", "[1]"}, {"get_state", "not json"}}) {
        EXPECT_EQ(cli(f, bad).status, 2);
    }
}

TEST(CommandLine, TheHelpListsEveryCommandWithItsArgumentsInEightyColumns) {
    const std::string help = usage_text();
    for (const Command& command : core_commands()) {
        // For edit_later_item the entry is " edit_later_item {id, text}," and for get_state "
        // get_state,". The space in front keeps a name from matching the tail of a longer one.
        std::string entry = " " + command.name;
        for (std::size_t i = 0; i < command.args.size(); ++i) entry += (i == 0 ? " {" : ", ") + command.args[i].key;
        entry += command.args.empty() ? "," : "},";
        EXPECT_NE(help.find(entry), std::string::npos) << entry;
    }
    const auto list = help.find("Commands:");
    ASSERT_NE(list, std::string::npos);
    std::istringstream lines(help.substr(list, help.find("\n\n", list) - list));
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(CommandLine, AChangeThatWasNotSavedIsNeverReportedAsDone) {
    Fixture f;
    // A folder where the store file should be: it cannot be read, so it is
    // never replaced, and every answer says so.
    std::filesystem::create_directories(f.file);
    auto run = cli(f, {"add_later_item", R"({"text": "Call the plumber"})"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(Json::parse(run.out)["laterItems"][0]["text"], "Call the plumber") << "the answer is still printed";
    EXPECT_TRUE(run.err.starts_with("brenlo: not saved: ")) << run.err;
    EXPECT_NE(run.err.find(f.file.string()), std::string::npos) << run.err;
    EXPECT_EQ(cli(f, {"get_state"}).status, 4) << "an answer from memory alone is not the store";
    EXPECT_TRUE(std::filesystem::is_directory(f.file));

    std::filesystem::remove(f.file);
    run = cli(f, {"add_later_item", R"({"text": "Buy milk"})"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(f.reread()["state"]["laterItems"].size(), 2u) << "the next good save writes everything";
}

TEST(CommandLine, AStoreHeldElsewhereRefusesUntilItsHolderLetsGo) {
    Fixture f;
    std::filesystem::create_directories(f.file.parent_path());
    // flock locks belong to the open file, so a second one in this process
    // holds the store against the fixture's as another process would.
    const int holder = ::open((f.file.parent_path() / ".tuvio.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    auto run = cli(f, {"add_later_item", R"({"text": "Call the plumber"})"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("nothing was done"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(f.file));

    // A store that was held when it was first used, as a running app's may be
    // at its start, is free for the next call once its holder has let go.
    ::close(holder);
    run = cli(f, {"add_later_item", R"({"text": "Buy milk"})"});
    EXPECT_EQ(run.status, 0) << run.err;
    // One, not two: a call refused with status 3 leaves no trace in memory either, unlike one that
    // ends with status 4, whose thought is written by the next good save.
    EXPECT_EQ(f.reread()["state"]["laterItems"].size(), 1u);
}

TEST(CommandLine, NoControlCodeFromTheInputReachesTheTerminal) {
    Fixture f;
    // The first two controls are JSON escapes, the others raw bytes, which JSON permits in a
    // string. The bytes c2 9b are the UTF-8 form of U+009B, a control that some terminals read
    // like ESC [. Both kinds must come out escaped.
    auto run = cli(f, {"add_later_item", "{\"text\": \"red \\u001b[31m bell \\u0007 del \x7f csi \xc2\x9b end\"}"});
    EXPECT_EQ(run.status, 0);
    for (const char bad : {'\x1b', '\x07', '\x7f'}) EXPECT_EQ(run.out.find(bad), std::string::npos);
    EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(Json::parse(run.out)["laterItems"][0]["text"], "red \x1b[31m bell \x07 del \x7f csi \xc2\x9b end")
        << "still the same JSON";
    run = cli(f, {"get_\x1b]0;owned\x07state"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\\u001b"), std::string::npos) << run.err;
}

} // namespace
} // namespace brenlo
