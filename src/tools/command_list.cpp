// Build step: writes the page's typed command client from the program's own
// command table (the core's commands and the host's), so that a command is
// declared once, in C++, and the page cannot call one by a name or with
// arguments the program does not take.
//   command_list OUT.ts            writes the module
//   command_list --check FILE.ts   fails, saying how to write it anew, when FILE differs
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace {

using brenlo::AnswerType;
using brenlo::ArgType;
using brenlo::Command;

std::string camel_case(const std::string& name) {
    std::string out;
    bool upper = false;
    for (const char c : name) {
        if (c == '_') {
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

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool check = args.size() == 2 && args[0] == "--check";
    if (args.size() != 1 && !check) {
        std::cerr << "usage: command_list OUT.ts | --check FILE.ts\n";
        return 2;
    }
    const std::string& path = args.back();
    brenlo::Host host(brenlo::app_config());
    const std::string wanted = module_text(host.commands);
    if (check) {
        std::ifstream in(path, std::ios::binary);
        const std::string present{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (present == wanted) return 0;
        std::cerr << path << " does not match the program's command table.\n"
                  << "Write it anew with: cmake --build BUILD --target brenlo_commands_gen (and commit it)\n";
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << wanted;
    out.close();
    if (!out) {
        std::cerr << "command_list: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
