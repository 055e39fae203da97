/*
 * Takes a command name and JSON arguments to a reply: route finds the table entry and runs it, the
 * argument readers check and convert single values, and the answer_from overloads turn an
 * operation's result into an Answer. Work that may block goes through answer_off_main, which
 * computes the answer elsewhere and posts the reply back. The command tables are assembled here
 * too.
 */
#include "core/router.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/page_events.hpp"
#include "core/feedback.hpp"
#include "core/reminder.hpp"
#include "core/store.hpp"
#include "core/tasks.hpp"
#include "core/text.hpp"
#include "core/theme.hpp"

namespace brenlo {

namespace {

// Gives texts such as: set_current_task: argument "title" is missing.
std::string arg_error(std::string_view command, const char* key, const std::string& what) {
    return std::string(command) + ": argument \"" + key + "\" " + what;
}

// Arguments that are not an object count as having no keys, so callers report the key as missing.
// A key set to null is found, and fails the caller's type check instead. The pointer refers into
// args and is valid no longer than args is.
const Json* find_arg(const Json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

} // namespace

Result<std::string> string_arg(std::string_view command, const Json& args, const char* key, std::size_t limit) {
    const Json* value = find_arg(args, key);
    if (!value) return Error{arg_error(command, key, "is missing")};
    if (!value->is_string())
        return Error{arg_error(command, key, "must be a string, not " + std::string(value->type_name()))};
    const auto& text = value->get_ref<const std::string&>();
    // A text never has more characters than bytes, so one whose byte size is within the limit
    // needs no trimming or counting.
    if (limit != std::string::npos && text.size() > limit) {
        // Characters, not bytes: every byte but UTF-8's continuation bytes starts one.
        const auto trimmed = trim_unicode(text);
        // For example, "é" is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does
        // not, giving one character.
        const auto characters = static_cast<std::size_t>(std::count_if(trimmed.begin(), trimmed.end(), [](char byte) {
            return (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
        }));
        if (characters > limit) {
            return Error{arg_error(command, key,
                                   "is " + std::to_string(characters) + " characters long; the limit is " +
                                       std::to_string(limit))};
        }
    }
    // The limit ignores surrounding white space, but the text is handed on with it; trimming is
    // left to the operation.
    return text;
}

Result<std::uint32_t> u32_arg(std::string_view command, const Json& args, const char* key) {
    const Json* value = find_arg(args, key);
    if (!value) return Error{arg_error(command, key, "is missing")};
    const auto wrong = Error{arg_error(command, key, "must be a whole number from 0 to 4294967295")};
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint32_t>::max()) return wrong;
        return static_cast<std::uint32_t>(number);
    }
    // Unsigned values have returned above, so this sees signed ones. The JSON parser reads -0 as a
    // signed integer, and it passes here as zero; negative numbers are refused, as are fractions,
    // even 5.0.
    if (value->is_number_integer() && value->get<std::int64_t>() == 0) return std::uint32_t{0};
    return wrong;
}

Result<bool> bool_arg(std::string_view command, const Json& args, const char* key) {
    const Json* value = find_arg(args, key);
    if (!value) return Error{arg_error(command, key, "is missing")};
    if (!value->is_boolean())
        return Error{arg_error(command, key, "must be a boolean, not " + std::string(value->type_name()))};
    return value->get<bool>();
}

std::string not_taken_text(std::string_view name) { return "command \"" + std::string(name) + "\" is not taken"; }

// The text must be made before the state is moved into store::keep, and is itself moved into the
// answer last, after emit has used it.
Answer answer_from(const AppContext& app, StateChange&& change) {
    auto text = store::state_text(app, change.state);
    if (change.changed) app.emit(event_state_changed, text);
    store::keep(app, std::move(change.state));
    return Answer{true, std::move(text), {}};
}

// For operations that hand back a plain state with no word of a change: nothing is emitted.
Answer answer_from(const AppContext& app, AppState&& state) {
    auto text = store::state_text(app, state);
    store::keep(app, std::move(state));
    return Answer{true, std::move(text), {}};
}

Answer answer_from(const AppContext&, const ReminderConfig& config) {
    return Answer{true, JsonText(to_json(config)), {}};
}

Answer answer_from(const AppContext&, const std::string& text) { return Answer{true, JsonText(OrderedJson(text)), {}}; }

Answer answer_from(const AppContext&, const SaveStatus& status) {
    return Answer{true, JsonText(store::save_status_json(status.problem)), {}};
}

Answer answer_from(const AppContext&, const Status& status) {
    if (!status) return Answer{false, nullptr, status.error()};
    return Answer{true, nullptr, {}};
}

void answer_off_main(const AppContext& app, std::string doing, std::function<Answer()> work, Reply reply) {
    // The job may run after the caller has returned, so it owns all it uses and takes just
    // post_main from the context.
    app.run_async(
        [post_main = app.post_main, doing = std::move(doing), work = std::move(work), reply = std::move(reply)] {
            Answer answer;
            try {
                // Only the work is inside the try. The reply stays outside, so an exception thrown
                // by the reply is not mistaken for failed work and answered a second time.
                answer = work();
            } catch (const std::exception& failure) {
                answer = Answer{false, nullptr, doing + " stopped: " + failure.what()};
            } catch (...) {
                answer = Answer{false, nullptr, doing + " stopped unexpectedly."};
            }
            if (post_main) {
                // Without a main-thread poster, the reply runs on whichever thread did the work.
                post_main([reply, answer] { reply(answer); });
            } else {
                reply(answer);
            }
        });
}

CommandTable task_commands() {
    // Titles and thoughts share one length limit; an id has none. These descriptors are copied
    // into each command that uses them.
    const auto title = text_arg("title", text_limit);
    const auto text = text_arg("text", text_limit);
    const auto id = text_arg("id");
    return {
        bind_command("get_state", get_state),
        bind_command("set_current_task", set_current_task, title),
        bind_command("start_task_timer", start_task_timer, whole_arg("minutes")),
        bind_command("interrupt_current_task", interrupt_current_task),
        bind_command("complete_current_task", complete_current_task),
        bind_command("clear_done_tasks", clear_done_tasks),
        bind_command("add_later_item", add_later_item, text),
        bind_command("promote_later_item", promote_later_item, id),
        bind_command("edit_later_item", edit_later_item, id, text),
        bind_command("drop_later_item", drop_later_item, id),
    };
}

CommandTable core_commands() {
    CommandTable table;
    // Elements of a braced list are const, so each table is copied into part, whose commands can
    // then be moved out. The order here is the order of the finished table.
    for (CommandTable part :
         {task_commands(), store_commands(), reminder_commands(), theme_commands(), feedback_commands()}) {
        for (Command& command : part) table.push_back(std::move(command));
    }
    return table;
}

bool route(const CommandTable& table, AppContext& app, std::string_view name, const Json& args,
           const Reply& reply) noexcept {
    // The comparison is exact, case included, and the first match wins should two entries share a
    // name.
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const Command& command) { return command.name == name; });
    if (found == table.end()) return false;
    try {
        found->run(app, args, reply);
    } catch (const std::exception& failure) {
        // Nothing in the commands is meant to throw; an allocation failure is
        // the one thing left, and it must not cross into the shell.
        try {
            // Building this text can fail to allocate as well, and the reply may throw. Since
            // route is noexcept, an exception leaving it would end the program, hence the inner
            // try.
            reply({false, nullptr, std::string(name) + ": " + failure.what()});
        } catch (...) {
        }
    } catch (...) {
    }
    return true;
}

} // namespace brenlo
