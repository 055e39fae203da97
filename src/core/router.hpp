#pragma once
// The command router: one entry point that looks a command up by its exact
// name, decodes its arguments by key and type, runs it and answers.
//
// A command is declared once, with `bind_command` (or `bind_blocking` for one
// that waits on the network): its name, the operation it runs and the
// arguments it takes, each as a key and a type. The binder decodes the
// arguments in that order, refuses the first that is missing or of the wrong
// type with a text that names the command and the key, and turns what the
// operation gives back into the answer. What it declares is also what the
// command line's help and the page's typed command list are made from.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/answer.hpp"
#include "base/json_text.hpp"
#include "base/result.hpp"
#include "core/context.hpp"
#include "core/records.hpp"
#include "core/tasks.hpp"

namespace brenlo {

// The kinds of argument a command takes, as the page and the help name them.
enum class ArgType { text, whole, flag };

// What a command answers with: a state (and state-changed when it changed),
// nothing (null), the reminder's settings, a text, whether changes reach
// the store file, or whether this build can send feedback.
enum class AnswerType { state, nothing, reminder, text, save_status, feedback_service };

struct ArgSpec {
    std::string key;
    ArgType type;
};

struct Command {
    std::string name;
    std::function<void(AppContext& app, const Json& args, const Reply& reply)> run;
    std::vector<ArgSpec> args; // in the order they are decoded
    AnswerType answer = AnswerType::nothing;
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

inline ArgType arg_type(const Arg<std::string>&) { return ArgType::text; }
inline ArgType arg_type(const Arg<std::uint32_t>&) { return ArgType::whole; }
inline ArgType arg_type(const Arg<bool>&) { return ArgType::flag; }

inline Result<std::string> decode(std::string_view command, const Json& args, const Arg<std::string>& arg) {
    return string_arg(command, args, arg.key, arg.limit);
}
inline Result<std::uint32_t> decode(std::string_view command, const Json& args, const Arg<std::uint32_t>& arg) {
    return u32_arg(command, args, arg.key);
}
inline Result<bool> decode(std::string_view command, const Json& args, const Arg<bool>& arg) {
    return bool_arg(command, args, arg.key);
}

// Whether changes reach the store file, or why not.
struct SaveStatus {
    std::optional<std::string> problem;
};

// What an operation gives back, as the answer. A changed state is announced
// to every window with state-changed first; the answer and the announcement
// share one text, so that a large state is written once. The state, taken
// from the store for the operation, then goes back to it.
Answer answer_from(const AppContext& app, StateChange&& change);
Answer answer_from(const AppContext& app, AppState&& state);
Answer answer_from(const AppContext& app, const ReminderConfig& config);
Answer answer_from(const AppContext& app, const std::string& text);
Answer answer_from(const AppContext& app, const SaveStatus& status);
// A failure answers with its text; a success with its value, or null.
Answer answer_from(const AppContext& app, const Status& status);
template <class T>
requires(!std::is_void_v<T>) Answer answer_from(const AppContext& app, Result<T>&& result) {
    if (!result) return Answer{false, nullptr, result.error()};
    return answer_from(app, std::move(*result));
}

// The answer type of what an operation gives back.
template <class T>
struct answer_type_of; // an operation's result must be one of those below
template <>
struct answer_type_of<StateChange> : std::integral_constant<AnswerType, AnswerType::state> {};
template <>
struct answer_type_of<AppState> : std::integral_constant<AnswerType, AnswerType::state> {};
template <>
struct answer_type_of<Status> : std::integral_constant<AnswerType, AnswerType::nothing> {};
template <>
struct answer_type_of<ReminderConfig> : std::integral_constant<AnswerType, AnswerType::reminder> {};
template <>
struct answer_type_of<std::string> : std::integral_constant<AnswerType, AnswerType::text> {};
template <>
struct answer_type_of<SaveStatus> : std::integral_constant<AnswerType, AnswerType::save_status> {};
template <class T>
struct answer_type_of<Result<T>> : answer_type_of<T> {};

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

// Runs `work` off the main thread through app.run_async and answers through
// app.post_main, so that a blocking request holds no window up. Should the
// work throw, the answer says that `doing` stopped, and why.
void answer_off_main(const AppContext& app, std::string doing, std::function<Answer()> work, Reply reply);

namespace detail {

// Decodes `given` and runs operation(app, decoded...), as one answer.
template <class Operation, class... T>
Answer run_bound(const AppContext& app, std::string_view name, const Operation& operation, const Json& given,
                 const Arg<T>&... args) {
    auto decoded = decode_all(name, given, args...);
    if (!decoded) return Answer{false, nullptr, decoded.error()};
    return std::apply([&](auto&... value) { return answer_from(app, operation(app, value...)); }, *decoded);
}

template <class Operation, class... T>
Command declared(std::string name, const Arg<T>&... args) {
    using Given = std::invoke_result_t<const Operation&, const AppContext&, const T&...>;
    return Command{
        std::move(name), {}, {ArgSpec{args.key, arg_type(args)}...}, answer_type_of<std::remove_cvref_t<Given>>::value};
}

} // namespace detail

// The command `name`: decodes `args` and runs operation(app, decoded...).
template <class Operation, class... T>
Command bind_command(std::string name, Operation operation, Arg<T>... args) {
    Command command = detail::declared<Operation>(name, args...);
    command.run = [name, operation, args...](AppContext& app, const Json& given, const Reply& reply) {
        reply(detail::run_bound(app, name, operation, given, args...));
    };
    return command;
}

// The same for an operation that may block (it waits on the network): the
// arguments are decoded and the operation run off the main thread, as
// answer_off_main does, `doing` naming it should it stop.
template <class Operation, class... T>
Command bind_blocking(std::string name, std::string doing, Operation operation, Arg<T>... args) {
    Command command = detail::declared<Operation>(name, args...);
    command.run = [name, doing, operation, args...](AppContext& app, const Json& given, const Reply& reply) {
        answer_off_main(
            app, doing,
            [app, name, operation, given, args...] { return detail::run_bound(app, name, operation, given, args...); },
            reply);
    };
    return command;
}

} // namespace brenlo
