#include "core/router.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/tasks.hpp"
#include "core/text.hpp"

namespace brenlo {

namespace {

std::string arg_error(std::string_view command, const char* key, const std::string& what) {
    return std::string(command) + ": argument \"" + key + "\" " + what;
}

const Json* find_arg(const Json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

// Runs a task operation and answers with its new state. An operation that
// changes the state announces it, and that payload is the answer as well: a
// large state's JSON is written once, not twice.
template <class Operation>
Answer state_answer(const AppContext& app, Operation operation) {
    std::optional<JsonText> announced;
    AppContext context = app;
    context.emit = [&](const std::string& event, const JsonText& payload) {
        app.emit(event, payload);
        if (event == event_state_changed) announced = payload;
    };
    const AppState state = operation(context);
    return Answer{true, announced ? std::move(*announced) : JsonText::from_text(to_json_text(state)), {}};
}

// A command whose only job is to turn the state it is given into the answer.
Command state_command(std::string name, AppState (*operation)(const AppContext&)) {
    return Command{std::move(name), [operation](AppContext& app, const Json&, const Reply& reply) {
                       reply(state_answer(app, operation));
                   }};
}

} // namespace

Result<std::string> string_arg(std::string_view command, const Json& args, const char* key, std::size_t limit) {
    const Json* value = find_arg(args, key);
    if (!value) return Error{arg_error(command, key, "is missing")};
    if (!value->is_string())
        return Error{arg_error(command, key, "must be a string, not " + std::string(value->type_name()))};
    const auto& text = value->get_ref<const std::string&>();
    if (limit != std::string::npos && text.size() > limit) {
        // Characters, not bytes: every byte but UTF-8's continuation bytes starts one.
        const auto trimmed = trim_unicode(text);
        const auto characters = static_cast<std::size_t>(std::count_if(trimmed.begin(), trimmed.end(), [](char byte) {
            return (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
        }));
        if (characters > limit) {
            return Error{arg_error(command, key,
                                   "is " + std::to_string(characters) + " characters long; the limit is " +
                                       std::to_string(limit))};
        }
    }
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

CommandTable task_commands() {
    CommandTable table;
    table.push_back(state_command("get_state", get_state));
    table.push_back(
        {"set_current_task", [](AppContext& app, const Json& args, const Reply& reply) {
             auto title = string_arg("set_current_task", args, "title", text_limit);
             if (!title) return reply({false, nullptr, title.error()});
             reply(state_answer(app, [&](const AppContext& context) { return set_current_task(context, *title); }));
         }});
    table.push_back(
        {"start_task_timer", [](AppContext& app, const Json& args, const Reply& reply) {
             auto minutes = u32_arg("start_task_timer", args, "minutes");
             if (!minutes) return reply({false, nullptr, minutes.error()});
             reply(state_answer(app, [&](const AppContext& context) { return start_task_timer(context, *minutes); }));
         }});
    table.push_back(state_command("interrupt_current_task", interrupt_current_task));
    table.push_back(state_command("complete_current_task", complete_current_task));
    table.push_back(state_command("clear_done_tasks", clear_done_tasks));
    table.push_back(
        {"add_later_item", [](AppContext& app, const Json& args, const Reply& reply) {
             auto text = string_arg("add_later_item", args, "text", text_limit);
             if (!text) return reply({false, nullptr, text.error()});
             reply(state_answer(app, [&](const AppContext& context) { return add_later_item(context, *text); }));
         }});
    table.push_back(
        {"promote_later_item", [](AppContext& app, const Json& args, const Reply& reply) {
             auto id = string_arg("promote_later_item", args, "id");
             if (!id) return reply({false, nullptr, id.error()});
             reply(state_answer(app, [&](const AppContext& context) { return promote_later_item(context, *id); }));
         }});
    table.push_back(
        {"edit_later_item", [](AppContext& app, const Json& args, const Reply& reply) {
             auto id = string_arg("edit_later_item", args, "id");
             if (!id) return reply({false, nullptr, id.error()});
             auto text = string_arg("edit_later_item", args, "text", text_limit);
             if (!text) return reply({false, nullptr, text.error()});
             reply(state_answer(app, [&](const AppContext& context) { return edit_later_item(context, *id, *text); }));
         }});
    table.push_back(
        {"drop_later_item", [](AppContext& app, const Json& args, const Reply& reply) {
             auto id = string_arg("drop_later_item", args, "id");
             if (!id) return reply({false, nullptr, id.error()});
             reply(state_answer(app, [&](const AppContext& context) { return drop_later_item(context, *id); }));
         }});
    return table;
}

bool route(const CommandTable& table, AppContext& app, std::string_view name, const Json& args,
           const Reply& reply) noexcept {
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const Command& command) { return command.name == name; });
    if (found == table.end()) return false;
    try {
        found->run(app, args, reply);
    } catch (const std::exception& failure) {
        // Nothing in the commands is meant to throw; an allocation failure is
        // the one thing left, and it must not cross into the shell.
        try {
            reply({false, nullptr, std::string(name) + ": " + failure.what()});
        } catch (...) {
        }
    } catch (...) {
    }
    return true;
}

} // namespace brenlo
