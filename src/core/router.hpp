#pragma once
// The command router: one entry point that looks a command up by its exact
// name, decodes its arguments by key and type, runs it and answers.
//
// A command is declared once, with `bind_command`: its name, the operation it runs
// and the arguments it takes, each as a key and a type. The binder decodes
// the arguments in that order, refuses the first that is missing or of the
// wrong type with a text that names the command and the key, and turns what
// the operation gives back into the answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/answer.hpp"
#include "base/json_text.hpp"
#include "base/result.hpp"
#include "core/context.hpp"
#include "core/records.hpp"
#include "core/tasks.hpp"

namespace brenlo {

struct Command {
    std::string name;
    std::function<void(AppContext& app, const Json& args, const Reply& reply)> run;
};
using CommandTable = std::vector<Command>;

// The ten task commands.
CommandTable task_commands();

// Every command that needs no window: the tasks, the save status, the
// reminder, the theme and feedback. The page, `brenlo call` and the
// display-free `brenlo-cli` all answer these.
CommandTable core_commands();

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

// One argument of a command: its key and the type it must have.
template <class T>
struct Arg {
    const char* key;
    std::size_t limit = std::string::npos; // texts only
};
inline Arg<std::string> text_arg(const char* key, std::size_t limit = std::string::npos) { return {key, limit}; }
inline Arg<std::uint32_t> whole_arg(const char* key) { return {key}; }
inline Arg<bool> flag_arg(const char* key) { return {key}; }

inline Result<std::string> decode(std::string_view command, const Json& args, const Arg<std::string>& arg) {
    return string_arg(command, args, arg.key, arg.limit);
}
inline Result<std::uint32_t> decode(std::string_view command, const Json& args, const Arg<std::uint32_t>& arg) {
    return u32_arg(command, args, arg.key);
}
inline Result<bool> decode(std::string_view command, const Json& args, const Arg<bool>& arg) {
    return bool_arg(command, args, arg.key);
}

// What an operation gives back, as the answer. A changed state is announced
// to every window with state-changed first; the answer and the announcement
// share one text, so that a large state is written once. The state, taken
// from the store for the operation, then goes back to it.
Answer answer_from(const AppContext& app, StateChange&& change);
Answer answer_from(const AppContext& app, AppState&& state);
inline Answer answer_from(const AppContext&, Answer answer) { return answer; }
inline Answer answer_from(const AppContext&, JsonText value) { return Answer{true, std::move(value), {}}; }

namespace detail {

// The arguments in declaration order, or the first one's error.
template <class... T>
Result<std::tuple<T...>> decode_all(std::string_view command, const Json& args, const Arg<T>&... wanted) {
    std::optional<Error> failure;
    [[maybe_unused]] const auto one = [&]<class U>(const Arg<U>& arg) -> std::optional<U> {
        if (failure) return std::nullopt;
        auto value = decode(command, args, arg);
        if (!value) {
            failure = Error{value.error()};
            return std::nullopt;
        }
        return std::move(*value);
    };
    // A braced list is evaluated left to right. (With no arguments `one` goes unused.)
    std::tuple<std::optional<T>...> values{one(wanted)...};
    if (failure) return std::move(*failure);
    return std::apply([](auto&... value) { return std::tuple<T...>{std::move(*value)...}; }, values);
}

} // namespace detail

// The command `name`: decodes `args` and runs operation(app, decoded...).
template <class Operation, class... T>
Command bind_command(std::string name, Operation operation, Arg<T>... args) {
    auto run = [name, operation, args...](AppContext& app, const Json& given, const Reply& reply) {
        auto decoded = detail::decode_all(name, given, args...);
        if (!decoded) return reply(Answer{false, nullptr, decoded.error()});
        reply(std::apply(
            [&](auto&... value) { return answer_from(app, operation(static_cast<const AppContext&>(app), value...)); },
            *decoded));
    };
    return Command{std::move(name), std::move(run)};
}

// Runs `work` off the main thread through app.run_async and answers through
// app.post_main, so that a blocking request holds no window up. Should the
// work throw, the answer says that `doing` stopped, and why.
void answer_off_main(const AppContext& app, std::string doing, std::function<Answer()> work, Reply reply);

} // namespace brenlo
