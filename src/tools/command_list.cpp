// Build step: writes what the page shares with the program from the
// program's own tables, so that each is declared once, in C++:
// - the typed command client, from the command table (the core's commands and
//   the host's): the page cannot call a command by a name or with arguments
//   the program does not take;
// - the contract: the records' types from the field tables that read and write
//   them, the names of the events the host raises, and the limits both sides
//   keep.
//   command_list COMMANDS.ts CONTRACT.ts           writes both modules
//   command_list --check COMMANDS.ts CONTRACT.ts   fails, saying how to write them anew, when one differs
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/page_events.hpp"
#include "base/page_message.hpp"
#include "core/records.hpp"
#include "host/host.hpp"

namespace {

using brenlo::AnswerType;
using brenlo::ArgType;
using brenlo::Command;

// snake_case (a command) or kebab-case (an event) to camelCase.
std::string camel_case(std::string_view name, char separator = '_') {
    std::string out;
    bool upper = false;
    for (const char c : name) {
        if (c == separator) {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return out;
}

const char* ts_type(ArgType type) {
    switch (type) {
    case ArgType::text:
        return "string";
    case ArgType::whole:
        return "number";
    case ArgType::flag:
        return "boolean";
    }
    return "never";
}

const char* ts_type(AnswerType type) {
    switch (type) {
    case AnswerType::state:
        return "AppState";
    case AnswerType::nothing:
        return "null";
    case AnswerType::reminder:
        return "ReminderConfig";
    case AnswerType::text:
        return "string";
    case AnswerType::save_status:
        return "SaveStatus";
    case AnswerType::feedback_service:
        return "FeedbackService";
    }
    return "never";
}

std::string module_text(const std::vector<Command>& table) {
    // One object literal, so that the page's bundler can take its functions
    // apart and each caller calls one directly.
    std::string text = "// Written by the build step src/tools/command_list.cpp from the program's\n"
                       "// command table; do not edit. After changing a command, write it anew with\n"
                       "//   cmake --build BUILD --target brenlo_commands_gen\n"
                       "import { invoke } from \"./host\";\n"
                       "import type { AppState, FeedbackService, ReminderConfig, SaveStatus } from \"./types\";\n"
                       "\n"
                       "// One function per command, its arguments in the order the program decodes them.\n"
                       "export const commands = {\n";
    for (const Command& command : table) {
        std::string params;
        std::string keys;
        for (const auto& arg : command.args) {
            if (!params.empty()) params += ", ";
            params += arg.key + ": " + ts_type(arg.type);
            keys += (keys.empty() ? "" : ", ") + arg.key;
        }
        const std::string head = "  " + camel_case(command.name) + ": (" + params + ") =>";
        const std::string call = "invoke<" + std::string(ts_type(command.answer)) + ">(\"" + command.name + "\"" +
                                 (keys.empty() ? "" : ", { " + keys + " }") + "),";
        // As the page's formatter writes it: the call on a line of its own past 120 columns.
        text += head;
        text += head.size() + 1 + call.size() > 120 ? "\n    " : " ";
        text += call;
        text += "\n";
    }
    text += "};\n";
    return text;
}

std::string contract_text() {
    std::string text = "// Written by the build step src/tools/command_list.cpp from the program's\n"
                       "// records, events and limits; do not edit. After changing one, write it anew with\n"
                       "//   cmake --build BUILD --target brenlo_commands_gen\n";
    for (const brenlo::RecordShape& record : brenlo::record_shapes()) {
        text += "\nexport interface " + std::string(record.name) + " {\n";
        for (const brenlo::FieldShape& field : record.fields) {
            text += "  " + std::string(field.key) + (field.may_be_absent ? "?: " : ": ") + field.type +
                    (field.may_be_null ? " | null" : "") + ";\n";
        }
        text += "}\n";
    }
    text += "\n// The events the host raises, by the page's name for each.\n"
            "export const EVENT = {\n";
    for (const std::string_view name : brenlo::host_events) {
        text += "  " + camel_case(name, '-') + ": \"" + std::string(name) + "\",\n";
    }
    text += "} as const;\n"
            "export type HostEvent = (typeof EVENT)[keyof typeof EVENT];\n"
            "\n// Characters a thought, a title or a note may hold, white space around it aside.\n"
            "export const TEXT_LIMIT = " +
            std::to_string(brenlo::text_limit) +
            ";\n"
            "// How deeply a message to the host may nest.\n"
            "export const MESSAGE_DEPTH_LIMIT = " +
            std::to_string(brenlo::page_message_depth_limit) + ";\n";
    return text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::cerr << "command_list: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool check = args.size() == 3 && args[0] == "--check";
    if (args.size() != 2 && !check) {
        std::cerr << "usage: command_list COMMANDS.ts CONTRACT.ts | --check COMMANDS.ts CONTRACT.ts\n";
        return 2;
    }
    brenlo::Host host(brenlo::app_config());
    const std::pair<std::string, std::string> modules[] = {
        {args[args.size() - 2], module_text(host.commands)},
        {args[args.size() - 1], contract_text()},
    };
    int status = 0;
    for (const auto& [path, wanted] : modules) {
        if (check) {
            if (read_file(path) == wanted) continue;
            std::cerr << path << " does not match the program's tables.\n"
                      << "Write it anew with: cmake --build BUILD --target brenlo_commands_gen (and commit it)\n";
            status = 1;
        } else if (!write_file(path, wanted)) {
            status = 1;
        }
    }
    return status;
}
