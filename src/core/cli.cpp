#include "core/cli.hpp"

#include <ostream>

#include "core/store_file.hpp"

namespace brenlo {

std::string usage_text() {
    return "Usage:\n"
           "  brenlo                        start Brenlo (or bring its window forward)\n"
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
           "\n"
           "Commands: get_state, set_current_task {title}, start_task_timer {minutes},\n"
           "  interrupt_current_task, complete_current_task, clear_done_tasks,\n"
           "  add_later_item {text}, promote_later_item {id}, edit_later_item {id, text},\n"
           "  drop_later_item {id}, and the others the running app answers.\n"
           "\n"
           "Exit status: 0 answered; 1 the command refused its arguments or failed;\n"
           "  2 usage error or unknown command; 3 another Brenlo process holds the store.\n";
}

int run_call(const CommandTable& table, AppContext& app, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
    if (args.empty() || args.size() > 2) {
        err << usage_text();
        return 2;
    }
    const std::string& name = args[0];
    Json arguments = Json::object();
    if (args.size() == 2) {
        arguments = Json::parse(args[1], nullptr, /*allow_exceptions=*/false);
        if (!arguments.is_object()) {
            err << "brenlo: the arguments must be a JSON object, for example '{\"text\": \"...\"}'\n";
            return 2;
        }
    }

    if (app.store_file) {
        const auto store = StoreFile::open(*app.store_file);
        if (!store->holds_lock()) {
            err << "brenlo: another Brenlo process is using " << app.store_file->string()
                << "; nothing was done. Run the command while Brenlo is running, or once it has quit.\n";
            return 3;
        }
    }

    std::optional<Answer> answer;
    const bool taken = route(table, app, name, arguments, [&](Answer given) { answer = std::move(given); });
    if (!taken) {
        err << "brenlo: " << not_taken_text(name) << " (see brenlo --help)\n";
        return 2;
    }
    if (!answer) {
        err << "brenlo: " << name << " gave no answer\n";
        return 1;
    }
    if (!answer->ok) {
        err << "brenlo: " << answer->error << "\n";
        return 1;
    }
    out << answer->value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace) << "\n";
    return 0;
}

} // namespace brenlo
