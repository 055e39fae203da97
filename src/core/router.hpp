#pragma once
// The command router: one entry point that looks a command up by its exact
// name, decodes its arguments by key and type, runs it and answers.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/json_text.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace brenlo {

struct Answer {
    bool ok = true;
    JsonText value;    // the answer when ok
    std::string error; // the error text otherwise
};
using Reply = std::function<void(Answer)>;

struct Command {
    std::string name;
    std::function<void(AppContext& app, const Json& args, const Reply& reply)> run;
};
using CommandTable = std::vector<Command>;

// The ten task commands.
CommandTable task_commands();

// Gives back false when the name is not in the table (nothing else happens);
// otherwise the reply is called exactly once, now or later for async commands.
// Never throws.
bool route(const CommandTable& table, AppContext& app, std::string_view name, const Json& args,
           const Reply& reply) noexcept;

// The text with which a caller rejects a name that is not taken.
std::string not_taken_text(std::string_view name);

// What a person may type into one field: far more than a title or a stray
// thought needs, and little enough that no window stalls on showing it.
inline constexpr std::size_t text_limit = 10'000; // characters, surrounding white space aside
inline constexpr std::size_t reminder_time_limit = 16;

// Argument decoding shared by every command. Errors name the command and key.
// A string longer than `limit` characters (ignoring the white space around
// it) is refused.
Result<std::string> string_arg(std::string_view command, const Json& args, const char* key,
                               std::size_t limit = std::string::npos);
Result<std::uint32_t> u32_arg(std::string_view command, const Json& args, const char* key);
Result<bool> bool_arg(std::string_view command, const Json& args, const char* key);

} // namespace brenlo
