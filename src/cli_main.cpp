// The command line on its own, for machines without a display.
#include <iostream>
#include <string>
#include <vector>

#include "core/cli.hpp"
#include "core/feedback.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << brenlo::usage_text();
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        std::cout << "Brenlo " << brenlo::app_version() << "\n";
        return 0;
    }
    if (args[0] != "call") {
        std::cerr << brenlo::usage_text();
        return 2;
    }
    brenlo::AppContext app;
    app.store = brenlo::make_store(brenlo::default_store_file());
    args.erase(args.begin());
    return brenlo::run_call(brenlo::task_commands(), app, args, std::cout, std::cerr);
}
