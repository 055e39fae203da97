#pragma once
// `brenlo call COMMAND [JSON-ARGS]`: one command through the router, its JSON
// answer on standard output.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/router.hpp"

namespace brenlo {

struct CallOutcome {
    int status = 0;
    std::string out; // for standard output
    std::string err; // for standard error
};

// What a call prints and exits with for the command's answer: 1 for a
// refusal, 4 for an answer whose change the store file did not take
// (`save_problem` says why), 0 otherwise. `notes` go first to standard error.
CallOutcome call_outcome(const Answer& answer, const std::optional<std::string>& save_problem,
                         const std::string& notes);

// Runs one command-line call; `done` gets its outcome exactly once, at once for
// most commands, later (through the context's main-thread hook) for those that
// run off the main thread.
void start_call(const CommandTable& table, AppContext& app, const std::vector<std::string>& args,
                std::function<void(CallOutcome)> done);

// The same, waiting for the outcome: for a context whose hooks run tasks at
// once. Exit status of a command-line call: 0 answered, 2 usage or unknown command,
// 1 the command refused its arguments or failed, 3 another process holds the
// store, 4 answered but the store file could not be read or written.
int run_call(const CommandTable& table, AppContext& app, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);

std::string usage_text();

// The display-free program `brenlo-cli` after its own name: --help, --version
// or `call COMMAND [JSON]` with every core command, on the context's store.
// Gives the exit status.
int cli_main(const std::vector<std::string>& args, AppContext& app, std::ostream& out, std::ostream& err);

// Control characters (C0 but newline and tab, DEL, C1) written as \u00XX: a
// valid escape inside JSON text, and a visible one in plain text.
std::string terminal_safe(std::string_view text);

} // namespace brenlo
