/*
 * Drives the host's two entry points, handle_page_call for a page and handle_command_line for a
 * second start of the program, against a FakeShell. The BridgeTest fixture gives each test a store
 * file of its own, runs setup and clears the log, so that a test can read the effects of its calls
 * from the shell's windows, events and log. Answers come through callbacks: the fixture's call
 * helper expects one before handle_page_call returns. The tests about worker threads instead
 * replace run_async and post_main with queues, which must be in place before the call they are to
 * catch, and run the queued tasks by hand.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/cli.hpp"
#include "core/store_file.hpp"
#include "host/fake_shell.hpp"
#include "host/host.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

// The process id keeps test programs that run at the same time apart, and the counter separates
// the calls within one program: the first folder name ends in "-0", the next in "-1". Only the
// folder is made; the file is left for the store to write.
std::filesystem::path fresh_store_file() {
    static std::atomic<int> counter{0};
    auto folder = std::filesystem::temp_directory_path() /
                  ("brenlo-host-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a folder from an earlier run may bear the same name, and its
    // stored state would otherwise leak into this test.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder / "tuvio.json";
}

// Members are destroyed in reverse order, so the host goes before the shell it was set up with.
struct BridgeTest : ::testing::Test {
    FakeShell shell;
    Host host{app_config()};

    void SetUp() override {
        // The store has to be in place before setup, which reads it.
        host.app.store = make_store(fresh_store_file());
        setup(host, shell);
        // setup makes requests of its own, such as the one for the tray. Without this, the checks
        // for an empty log would fail. The events are not cleared, so a test that expects exactly
        // one also depends on setup raising none.
        shell.log.clear();
    }

    // Plays a page in the window named by label. The callback writes to a local variable, so this
    // helper suits only commands that answer before handle_page_call returns; a later answer would
    // write to a variable that is gone. If none came, the test is marked as failed and a failed
    // Answer is returned, so that the caller's own checks can still run.
    Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                const std::string& label = "main") {
        std::optional<Answer> answer;
        handle_page_call(host, shell, label, command, args, [&](Answer given) { answer = std::move(given); });
        EXPECT_TRUE(answer.has_value()) << command << " gave no answer";
        return answer.value_or(Answer{false, nullptr, "no answer"});
    }
};

TEST_F(BridgeTest, GrantedShellOperationsAnswer) {
    // The window is known from the label of the calling page, not from an argument.
    EXPECT_EQ(call("shell:window.label", {}, "capture").value.tree(), "capture");
    auto info = call("shell:app.info");
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.value.tree(),
              (nlohmann::ordered_json{{"name", "Brenlo"}, {"version", "0.1.0"}, {"identifier", "app.brenlo"}}));
    EXPECT_TRUE(call("shell:event.listen", {{"event", "state-changed"}}).ok);
    EXPECT_TRUE(call("shell:event.unlisten", {{"event", "state-changed"}}).ok);

    auto emitted = call("shell:event.emit", {{"event", "hello"}, {"payload", {{"n", 1}}}});
    EXPECT_TRUE(emitted.ok);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "hello");
    EXPECT_EQ(shell.events[0].second, (nlohmann::ordered_json{{"n", 1}}));
    // A payload without an event name is refused.
    EXPECT_FALSE(call("shell:event.emit", {{"payload", 1}}).ok);

    EXPECT_TRUE(call("shell:window.start_dragging").ok);
    // No argument names a window, so the drag applies to the one the page runs in, here the
    // helper's default "main".
    EXPECT_EQ(shell.log.back(), "drag main");
}

// The page names its surface's colour for the window it runs in; anything but
// "#rrggbb" is refused and changes nothing.
TEST_F(BridgeTest, ThePageSetsItsOwnWindowsBackdrop) {
    // Each pair of digits becomes one byte: "#20242a" gives 0x20, 0x24 and 0x2a. Capital digits
    // are taken as well, as the second colour shows.
    EXPECT_TRUE(call("shell:window.set_backdrop", {{"colour", "#20242a"}}, "capture").ok);
    EXPECT_EQ(shell.windows["capture"].backdrop, (Rgb{0x20, 0x24, 0x2a}));
    EXPECT_FALSE(shell.windows["main"].backdrop.has_value());
    EXPECT_TRUE(call("shell:window.set_backdrop", {{"colour", "#FFFDF8"}}, "capture").ok);
    EXPECT_EQ(shell.windows["capture"].backdrop, (Rgb{0xff, 0xfd, 0xf8}));
    // In turn: no hash, five digits, a letter that is no hexadecimal digit, seven digits, another
    // notation, and a number in place of a string.
    for (const nlohmann::json& bad : {nlohmann::json("fffdf8"), nlohmann::json("#fffdf"), nlohmann::json("#fffdfg"),
                                      nlohmann::json("#fffdf80"), nlohmann::json("rgb(0,0,0)"), nlohmann::json(7)}) {
        EXPECT_FALSE(call("shell:window.set_backdrop", {{"colour", bad}}, "capture").ok) << bad;
    }
    EXPECT_FALSE(call("shell:window.set_backdrop", {}, "capture").ok);
    // The last good colour has survived all seven refusals, the missing argument included.
    EXPECT_EQ(shell.windows["capture"].backdrop, (Rgb{0xff, 0xfd, 0xf8}));
}

// The grant and the host's table of shell operations name the same ones: a
// granted operation with nothing behind it, or one answered but never
// granted, is a mistake in one of the two.
TEST_F(BridgeTest, TheGrantNamesExactlyTheShellOperationsTheHostAnswers) {
    const std::vector<std::string_view> handled = shell_operation_names();
    // A set drops repeats, so a name listed twice makes it smaller than the list. The loops below
    // work on the sets and could not notice that.
    const std::set<std::string_view> handled_once(handled.begin(), handled.end());
    EXPECT_EQ(handled_once.size(), handled.size()) << "an operation answered twice";
    const std::set<std::string_view> granted(host.config.granted.begin(), host.config.granted.end());
    EXPECT_EQ(granted.size(), host.config.granted.size()) << "an operation granted twice";
    for (std::string_view name : granted) EXPECT_TRUE(handled_once.contains(name)) << name << " has no handler";
    for (std::string_view name : handled_once) EXPECT_TRUE(granted.contains(name)) << name << " is not granted";
}

TEST_F(BridgeTest, EverythingOutsideTheGrantIsRefusedAndDoesNothing) {
    // The last three are near misses: the bare prefix, a granted name with a further part, and a
    // granted name in capitals. A rule that compared only beginnings or ignored case would let
    // some of them through.
    const char* refused[] = {
        "shell:store.get",
        "shell:store.set",
        "shell:notification.send",
        "shell:shortcut.register",
        "shell:window.show",
        "shell:window.hide",
        "shell:window.set_size",
        "shell:window.set_focus",
        "shell:window.close",
        "shell:window.set_position",
        "shell:window.minimize",
        "shell:fs.read_file",
        "shell:",
        "shell:window.label.x",
        "shell:WINDOW.LABEL",
    };
    for (const char* operation : refused) {
        // The label gives an operation such as window.hide a real window to act on, so that one
        // carried out by mistake would show in the log or in the window's visibility below.
        auto answer = call(operation, {{"label", "main"}});
        EXPECT_FALSE(answer.ok) << operation;
        EXPECT_NE(answer.error.find(operation), std::string::npos) << answer.error;
    }
    EXPECT_TRUE(shell.log.empty());
    EXPECT_TRUE(shell.events.empty());
    EXPECT_TRUE(shell.windows["main"].visible);
}

TEST_F(BridgeTest, UnknownCommandsAreRejectedWithTheRoutersText) {
    // Names must match exactly: neither the capitals nor the trailing space is forgiven.
    for (const char* name : {"Get_State", "get_state ", "no_such_command"}) {
        auto answer = call(name);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, not_taken_text(name));
    }
}

TEST_F(BridgeTest, TaskCommandsReachTheStoreAndEveryWindow) {
    // The spaces around the text are trimmed before it is stored. Although the capture window
    // makes the call, the new state is raised as one event, whose payload equals the answer.
    auto answer = call("add_later_item", {{"text", "  buy stamps  "}}, "capture");
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_EQ(answer.value.tree()["laterItems"].size(), 1u);
    EXPECT_EQ(answer.value.tree()["laterItems"][0]["text"], "buy stamps");
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "state-changed");
    EXPECT_EQ(shell.events[0].second, answer.value.tree());
    EXPECT_TRUE(std::filesystem::exists(host.app.store->path()));

    // A string is not turned into a number: "30" is refused, and the error names the argument at
    // fault.
    auto bad = call("start_task_timer", {{"minutes", "30"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("minutes"), std::string::npos);
}

TEST_F(BridgeTest, CloseCaptureIsAHostCommandAnsweringNull) {
    shell.frontmost = 555;
    // Showing the panel stores the frontmost process id, 555, in host.prev_app. Closing it hands
    // the desktop back to that process, which is why the last log line is "activate 555".
    show_capture(shell, host.prev_app);
    shell.log.clear();
    auto answer = call("close_capture", {}, "capture");
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.tree().is_null());
    EXPECT_FALSE(shell.windows["capture"].visible);
    EXPECT_EQ(shell.log.back(), "activate 555");
}

TEST_F(BridgeTest, ASecondStartShowsTheMainWindowOrRunsACall) {
    shell.windows["main"].visible = false;
    std::string out;
    std::string err;
    // Runs one command line as a second start would and returns its status, or -1 if no answer
    // came before handle_command_line returned. out and err keep the text of the latest answer
    // only, so they must be read before the next call.
    const auto second_start = [&](std::vector<std::string> args) {
        std::optional<int> status;
        handle_command_line(host, shell, args, {},
                            [&](int given, const std::string& given_out, const std::string& given_err) {
                                EXPECT_FALSE(status) << "answered twice";
                                status = given;
                                out = given_out;
                                err = given_err;
                            });
        return status.value_or(-1);
    };
    // The program name alone asks for the main window, which was hidden above.
    EXPECT_EQ(second_start({"brenlo"}), 0);
    EXPECT_TRUE(shell.windows["main"].visible);
    EXPECT_EQ(second_start({"brenlo", "capture"}), 0);
    EXPECT_TRUE(shell.windows["capture"].visible);
    EXPECT_EQ(shell.events.back().first, "capture-opened");

    // A call prints its answer as JSON on the standard output, here the whole new state.
    EXPECT_EQ(second_start({"brenlo", "call", "add_later_item", R"({"text":"x"})"}), 0);
    auto state = nlohmann::json::parse(out);
    EXPECT_EQ(state["laterItems"][0]["text"], "x");
    ASSERT_FALSE(shell.events.empty());
    EXPECT_EQ(shell.events.back().first, "state-changed");

    EXPECT_EQ(second_start({"brenlo", "call", "close_capture"}), 0);
    // A null answer is printed too, so a script can tell that the call went through.
    EXPECT_EQ(out, "null\n");
    // Status 2 covers both a command name that is not known and a first word that is not known.
    EXPECT_EQ(second_start({"brenlo", "call", "nope"}), 2);
    EXPECT_NE(err.find("nope"), std::string::npos);
    EXPECT_EQ(second_start({"brenlo", "bogus"}), 2);
}

// A second start's activation token goes with the focus request of the window
// it brings forward, so that an open window can take the keyboard back from
// another application; a start without one asks without.
TEST_F(BridgeTest, ASecondStartsActivationTokenGoesWithItsFocusRequest) {
    // One start, its token and the exact line that FakeShell logs for the focus request: "focus
    // with <token> <label>", or "focus <label>" when the token is empty.
    struct Case {
        std::vector<std::string> args;
        std::string token;
        std::string focus;
    };
    const Case cases[] = {
        {{"brenlo", "capture"}, "wayland-token-1", "focus with wayland-token-1 capture"},
        {{"brenlo"}, "launcher_TIME1234", "focus with launcher_TIME1234 main"},
        {{"brenlo", "capture"}, "", "focus capture"},
    };
    for (const Case& c : cases) {
        shell.log.clear();
        int status = -1;
        handle_command_line(host, shell, c.args, c.token,
                            [&](int given, const std::string&, const std::string&) { status = given; });
        EXPECT_EQ(status, 0);
        // Exactly one match is wanted, so a request made twice fails as well as one left out.
        EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), c.focus), 1) << c.focus;
    }
    // A call brings nothing forward, so its token has no use.
    shell.log.clear();
    handle_command_line(host, shell, {"brenlo", "call", "get_state"}, "unused",
                        [](int, const std::string&, const std::string&) {});
    // Both forms of the focus line begin with this word, so a request without the token would be
    // caught too.
    EXPECT_TRUE(std::none_of(shell.log.begin(), shell.log.end(),
                             [](const std::string& line) { return line.starts_with("focus"); }));
}

// `brenlo call` answered by the running app and the display-free
// `brenlo-cli` know the same core commands; only the app answers those that
// need a window.
TEST_F(BridgeTest, BothCommandLinesKnowTheSameCoreCommands) {
    // Both hooks run their task at once on this thread, so a command that normally goes to a
    // worker has answered by the time app_takes reads the status.
    host.app.run_async = [](const Task& task) { task(); };
    host.app.post_main = [](const Task& task) { task(); };
    AppContext cli_app;
    // A file of its own keeps commands run through cli_main out of the app's store.
    cli_app.store = make_store(host.app.store->path().parent_path() / "cli" / "tuvio.json");

    // The commands are called without arguments, so some may fail. Only the name matters here:
    // status 2 together with "not taken" means it was not recognised, and any other outcome, such
    // as status 1, counts as known.
    const auto taken = [](int status, const std::string& err) {
        return status != 2 || err.find("not taken") == std::string::npos;
    };
    const auto app_takes = [&](const std::string& name) {
        int status = -1;
        std::string err;
        handle_command_line(host, shell, {"brenlo", "call", name}, {},
                            [&](int given, const std::string&, const std::string& given_err) {
                                status = given;
                                err = given_err;
                            });
        return taken(status, err);
    };
    const auto cli_takes = [&](const std::string& name) {
        std::ostringstream out, err;
        const int status = cli_main({"call", name}, cli_app, out, err);
        return taken(status, err.str());
    };

    std::set<std::string> window_commands;
    for (const Command& command : host_commands(host)) window_commands.insert(command.name);
    std::set<std::string> names = window_commands;
    for (const Command& command : core_commands()) names.insert(command.name);
    // If the tables came back empty, the loop would have almost nothing to check; the lower bound
    // rules that out.
    EXPECT_GE(names.size(), 16u) << "ten task commands, the save status, reminder, theme, feedback, close_capture";
    // A control: if taken accepted every result, this name would fail the test.
    names.insert("no_such_command");
    for (const std::string& name : names) {
        // A core command must be known to both sides, a window command such as close_capture to
        // the app only, and the control name to neither.
        const bool known = name != "no_such_command";
        EXPECT_EQ(app_takes(name), known) << name;
        EXPECT_EQ(cli_takes(name), known && !window_commands.contains(name)) << name;
    }
    EXPECT_TRUE(window_commands.contains("close_capture"));
}

// The updater's network work runs on a worker, like every other blocking
// command, and its answer comes on the main thread.
TEST_F(BridgeTest, TheUpdaterRunsOnAWorkerAndAnswersOnTheMainThread) {
    std::vector<Task> worker;
    std::vector<Task> main_thread;
    // The hooks only queue their tasks, so the test decides when each half runs and can look at
    // the state in between.
    host.app.run_async = [&](Task task) { worker.push_back(std::move(task)); };
    host.app.post_main = [&](Task task) { main_thread.push_back(std::move(task)); };

    // With no check made before it, there is nothing to install. The refusal comes at once and
    // without a worker, so the call helper can be used here.
    const auto install = call("shell:updater.download_and_install");
    EXPECT_FALSE(install.ok);
    EXPECT_EQ(install.error, "No update has been offered; check for one first.");
    EXPECT_TRUE(worker.empty());

    // This answer comes after handle_page_call has returned, so the variable that receives it must
    // live in the test and not in the call helper.
    std::optional<Answer> answer;
    handle_page_call(host, shell, "main", "shell:updater.check", nlohmann::json::object(),
                     [&](Answer given) { answer = std::move(given); });
    EXPECT_FALSE(answer);
    ASSERT_EQ(worker.size(), 1u);
    worker.front()();
    EXPECT_FALSE(answer) << "the answer comes on the main thread";
    ASSERT_EQ(main_thread.size(), 1u);
    main_thread.front()();
    ASSERT_TRUE(answer);
    // A test program is no relocatable install: no update is offered.
    EXPECT_TRUE(answer->ok) << answer->error;
    // Finding no update is a success with a null value, not an error, and nothing is kept for a
    // later install.
    EXPECT_TRUE(answer->value.tree().is_null());
    EXPECT_FALSE(host.offered_update);
}

TEST_F(BridgeTest, ACallThatRunsOffTheMainThreadAnswersTheSecondStartLater) {
    std::vector<Task> worker;
    std::vector<Task> main_thread;
    host.app.run_async = [&](Task task) { worker.push_back(std::move(task)); };
    host.app.post_main = [&](Task task) { main_thread.push_back(std::move(task)); };
    std::optional<int> status;
    std::string err;
    // The empty message makes the command fail with a known text, while its answer still travels
    // through the worker and back to the main thread.
    handle_command_line(host, shell,
                        {"brenlo", "call", "send_feedback", R"({"message":"","kind":"idea","locale":"en"})"}, {},
                        [&](int given, const std::string&, const std::string& given_err) {
                            status = given;
                            err = given_err;
                        });
    EXPECT_FALSE(status) << "the main thread is not held while the request runs";
    ASSERT_EQ(worker.size(), 1u);
    worker.front()();
    EXPECT_FALSE(status) << "the answer comes on the main thread";
    ASSERT_EQ(main_thread.size(), 1u);
    main_thread.front()();
    // Status 1 means that the command is known but failed, unlike the 2 for an unknown name. The
    // error text goes to err with the program's name before it and a newline after it.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "brenlo: Feedback was empty.\n");
}

} // namespace
} // namespace brenlo
