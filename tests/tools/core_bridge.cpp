// The core behind the browser tests: the page there runs in Chromium, and its
// calls come here, one JSON object a line on standard input, to be answered by
// the same command table and router the app's windows use. Each opened page
// is a session with its own data folder, found as the app finds it (through
// XDG_DATA_HOME), and its own clock: every call brings the page's "now", so
// timestamps follow the page's clock as the app's follow the system's.
//
//   {"id": 1, "session": 1, "open": "/tmp/x/1"}      the session's data folder
//   {"id": 2, "session": 1, "cmd": "get_state", "args": {}, "now": 1741165200000}
//   {"id": 3, "session": 1, "close": true}
//
// Each line in gives exactly one answer line out, {"id", "ok", "value" |
// "error"}; the events a call raises come first, {"session", "event",
// "payload"}, in the order the core told them.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "base/json_text.hpp"
#include "base/page_events.hpp"
#include "core/context.hpp"
#include "core/router.hpp"
#include "core/store.hpp"

namespace {

using brenlo::Json;
using brenlo::JsonText;

struct Session {
    brenlo::AppContext app;
    brenlo::TimePoint now;
    std::optional<std::string> save_problem;
};

void write_line(const std::string& line) { std::cout << line << '\n' << std::flush; }

void answer(const Json& id, const brenlo::Answer& given) {
    std::string line = R"({"id":)" + JsonText(id).text + R"(,"ok":)" + (given.ok ? "true" : "false");
    line += given.ok ? R"(,"value":)" + given.value.text : R"(,"error":)" + JsonText(Json(given.error)).text;
    write_line(line + "}");
}

void open_session(std::map<std::int64_t, Session>& sessions, std::int64_t number, const std::string& folder) {
    // The same lookup the app makes at start; the folder is this session's alone.
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    Session& session = sessions[number];
    session.app.store = brenlo::make_store(brenlo::default_store_file());
    session.app.now = [&session] { return session.now; };
    session.app.emit = [number](const std::string& event, const JsonText& payload) {
        write_line(R"({"session":)" + std::to_string(number) + R"(,"event":)" + JsonText(Json(event)).text +
                   R"(,"payload":)" + payload.text + "}");
    };
    // As the host does: the windows hear only when saving starts or stops failing.
    session.app.saved = [&session](const std::optional<std::string>& problem) {
        if (problem == session.save_problem) return;
        session.save_problem = problem;
        session.app.emit(brenlo::event_save_status, brenlo::store::save_status_json(problem));
    };
}

void handle(const brenlo::CommandTable& table, std::map<std::int64_t, Session>& sessions, const Json& call) {
    const Json id = call.value("id", Json());
    const auto number = call.value("session", std::int64_t{0});
    if (call.contains("open")) {
        open_session(sessions, number, call["open"].get<std::string>());
        return answer(id, {});
    }
    const auto found = sessions.find(number);
    if (found == sessions.end()) return answer(id, {false, nullptr, "no session " + std::to_string(number)});
    if (call.contains("close")) {
        sessions.erase(found);
        return answer(id, {});
    }
    Session& session = found->second;
    session.now = brenlo::TimePoint(std::chrono::milliseconds(call.value("now", std::int64_t{0})));
    const std::string name = call.value("cmd", "");
    const Json args = call.value("args", Json::object());
    // Every command of the table answers before route returns: the context runs
    // "main thread" and "async" work at once.
    const bool taken =
        brenlo::route(table, session.app, name, args, [&](const brenlo::Answer& given) { answer(id, given); });
    if (!taken) answer(id, {false, nullptr, brenlo::not_taken_text(name)});
}

} // namespace

int main() {
    const brenlo::CommandTable table = brenlo::core_commands();
    std::map<std::int64_t, Session> sessions;
    std::string line;
    while (std::getline(std::cin, line)) {
        const Json call = Json::parse(line, nullptr, false);
        if (!call.is_object()) {
            answer(nullptr, {false, nullptr, "not a JSON object: " + line});
            continue;
        }
        try {
            handle(table, sessions, call);
        } catch (const std::exception& failure) {
            answer(call.value("id", Json()), {false, nullptr, failure.what()});
        }
    }
    return 0;
}
