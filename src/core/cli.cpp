/*
 * Turns command-line words into one routed command, and its answer into output text and an exit
 * status. cli_main settles help, version and usage errors itself and passes the words after "call"
 * to run_call, which relies on start_call. That function checks the words and the store's lock,
 * then routes the command with a private copy of the context, so that save problems and notices
 * from this call end up in its own outcome. Outcomes travel through a callback, and their text
 * passes through terminal_safe before the callback sees it.
 */
#include "core/cli.hpp"

#include <memory>
#include <optional>
#include <ostream>

#include "core/feedback.hpp"
#include "core/store.hpp"
#include "core/store_file.hpp"

namespace brenlo {

std::string terminal_safe(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string safe;
    safe.reserve(text.size());
    // Copied a run at a time: a whole state of thousands of thoughts goes
    // through here for each `brenlo call`.
    std::size_t run = 0;
    // `length` is how many input bytes the escape replaces. `code` must stay below 0x100, since
    // the high digit is looked up without a mask.
    const auto escape = [&](std::size_t at, std::size_t length, unsigned code) {
        safe.append(text, run, at - run);
        safe += "\\u00";
        safe += hex[code >> 4];
        safe += hex[code & 15];
        run = at + length;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
            escape(i, 1, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F: terminals take some of these for escape codes too.
            escape(i, 2, static_cast<unsigned char>(text[i + 1]));
            ++i;
        }
    }
    safe.append(text, run);
    return safe;
}

namespace {

// "get_state, set_current_task {title}, …", wrapped to the help's width.
std::string command_list(const CommandTable& table) {
    // The width is counted in bytes. "Commands:" takes 9, so a first entry "get_state," makes 9 +
    // 1 + 10 = 20, the 1 being the space before it.
    constexpr std::size_t width = 80;
    std::string text = "Commands:";
    std::size_t line_start = 0;
    for (const Command& command : table) {
        std::string entry = command.name;
        for (std::size_t i = 0; i < command.args.size(); ++i) {
            entry += (i == 0 ? " {" : ", ") + command.args[i].key;
        }
        if (!command.args.empty()) entry += "}";
        entry += ",";
        if (text.size() - line_start + 1 + entry.size() > width) {
            text += "\n ";
            // Points at the space just added after the line break, so that the indent counts
            // towards the new line's width.
            line_start = text.size() - 1;
        }
        text += " " + entry;
    }
    return text + "\n  and the others the running app answers.\n";
}

} // namespace

// The command names come from the table, but the exit statuses are written by hand and must be
// kept in step with call_outcome and start_call.
std::string usage_text() {
    return "Usage:\n"
           "  brenlo                        start Brenlo (or bring its window forward)\n"
           "  brenlo --background           start Brenlo with its window hidden, as at login\n"
           "  brenlo capture                open the capture panel of the running Brenlo\n"
           "                                (bind it to a key in your desktop's keyboard settings)\n"
           "  brenlo call COMMAND [ARGS]    run one command and print its JSON answer\n"
           "  brenlo --version              show the version\n"
           "  brenlo --help                 show this help\n"
           "\n"
           "ARGS is a JSON object of named arguments, for example:\n"
           "  brenlo call add_later_item '{\"text\": \"Call the plumber\"}'\n"
           "  brenlo call set_current_task '{\"title\": \"Write the headings\"}'\n"
           "  brenlo call start_task_timer '{\"minutes\": 25}'\n"
           "  brenlo call get_state\n"
           "\n" +
           command_list(core_commands()) +
           "\n"
           "Exit status: 0 answered; 1 the command refused its arguments or failed;\n"
           "  2 usage error or unknown command; 3 another Brenlo process holds the store;\n"
           "  4 answered, but the store file could not be read or written (the reason is\n"
           "    on standard error; a change made then is not saved).\n";
}

// A refusal is looked at first, so it gives 1 even with a save problem. With status 4 the answer
// still goes to standard output, and only the reason goes to standard error.
CallOutcome call_outcome(const Answer& answer, const std::optional<std::string>& save_problem,
                         const std::string& notes) {
    if (!answer.ok) return {1, {}, notes + "brenlo: " + answer.error + "\n"};
    if (save_problem) return {4, answer.value.text + "\n", notes + "brenlo: not saved: " + *save_problem + "\n"};
    return {0, answer.value.text + "\n", notes};
}

void start_call(const CommandTable& table, AppContext& app, const std::vector<std::string>& args,
                std::function<void(CallOutcome)> given_done) {
    // Nothing from the input reaches a terminal as a control code.
    const auto done = [given_done = std::move(given_done)](CallOutcome outcome) {
        outcome.out = terminal_safe(outcome.out);
        outcome.err = terminal_safe(outcome.err);
        given_done(std::move(outcome));
    };
    // Captures by reference, so it may be used only while start_call runs. The callback given to
    // route holds its own copy of `done` instead.
    const auto refuse = [&](int status, std::string err) { done({status, {}, std::move(err)}); };
    if (args.empty() || args.size() > 2) return refuse(2, usage_text());
    const std::string& name = args[0];
    Json arguments = Json::object();
    if (args.size() == 2) {
        // With exceptions off, malformed text gives a discarded value, which is not an object; it
        // is therefore refused by the same test as a valid array or number.
        arguments = Json::parse(args[1], nullptr, /*allow_exceptions=*/false);
        if (!arguments.is_object()) {
            return refuse(2, "brenlo: the arguments must be a JSON object, for example '{\"text\": \"...\"}'\n");
        }
    }

    // Busy when last tried is not busy now: a running app whose store was
    // held at its start by a call takes the lock once it is free.
    if (app.store && app.store->lock_state() == StoreFile::Lock::busy) app.store->refresh();
    if (app.store && app.store->lock_state() == StoreFile::Lock::busy) {
        return refuse(3, "brenlo: another Brenlo process is using " + app.store->path().string() +
                             "; nothing was done. Run the command while Brenlo is running, or once it has quit.\n");
    }

    // This call's own saves, told apart from the rest of the context's.
    auto unsaved = std::make_shared<std::optional<std::string>>();
    // Hooks are replaced on a copy, leaving the caller's context as it was while both share one
    // store. The shared pointers keep the collected texts alive if the answer comes after this
    // function has returned.
    AppContext context = app;
    context.saved = [outer = app.saved, unsaved](const std::optional<std::string>& problem) {
        *unsaved = problem;
        outer(problem);
    };
    // What the call's saves have to tell goes to whoever called, not to the desktop.
    auto notes = std::make_shared<std::string>();
    context.notify = [notes](const std::string&, const std::string& body) { *notes += "brenlo: " + body + "\n"; };
    const bool taken =
        route(table, context, name, arguments, [done, name, context, unsaved, notes](const Answer& answer) {
            // An answer made from memory alone is never passed off as what the file holds.
            std::optional<std::string> problem;
            // A problem seen by this call's own last save comes first; otherwise the store is
            // asked. A failed answer needs neither, as its status is 1 anyway.
            if (answer.ok) problem = *unsaved ? *unsaved : store::save_problem(context);
            done(call_outcome(answer, problem, *notes));
        });
    if (!taken) refuse(2, "brenlo: " + not_taken_text(name) + " (see brenlo --help)\n");
}

// The callback writes to a local variable, so the outcome must arrive before start_call returns,
// as it does with hooks that run their task at once.
int run_call(const CommandTable& table, AppContext& app, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
    std::optional<CallOutcome> outcome;
    start_call(table, app, args, [&](CallOutcome given) { outcome = std::move(given); });
    if (!outcome) {
        err << "brenlo: " << (args.empty() ? std::string() : args[0]) << " gave no answer\n";
        return 1;
    }
    out << outcome->out;
    err << outcome->err;
    return outcome->status;
}

int cli_main(const std::vector<std::string>& args, AppContext& app, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        out << usage_text();
        // No words at all prints the same help as --help but counts as a usage error.
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        out << "Brenlo " << app_version() << "\n";
        return 0;
    }
    if (args[0] != "call") {
        err << usage_text();
        return 2;
    }
    const std::vector<std::string> call(args.begin() + 1, args.end());
    return run_call(core_commands(), app, call, out, err);
}

} // namespace brenlo
