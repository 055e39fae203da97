// The command line on its own, for machines without a display.
#include <iostream>
#include <string>
#include <vector>

#include "core/cli.hpp"

int main(int argc, char** argv) {
    brenlo::AppContext app;
    app.store = brenlo::make_store(brenlo::default_store_file());
    return brenlo::cli_main(std::vector<std::string>(argv + 1, argv + argc), app, std::cout, std::cerr);
}
