// A separate process for the tests that need one: it saves in a loop until it
// is killed, stashes thoughts one by one until it is killed and names each one
// whose save succeeded, holds the store's lock (after one change, if given a
// text) until its input closes, or makes changes and reports what each save did.
#include <iostream>
#include <optional>
#include <string>

#include "core/store.hpp"
#include "core/store_file.hpp"
#include "core/tasks.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: store_tool loop|stash|hold|add FILE [TEXT...]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path file = argv[2];
    const auto store = brenlo::make_store(file);

    if (mode == "loop") {
        // Alternates between two contents of a few hundred kilobytes, so a kill
        // lands in the middle of a write most of the time.
        for (unsigned round = 0;; ++round) {
            store->set("payload", std::string(200'000, round % 2 ? 'b' : 'a'));
            store->set("round", round % 2);
            if (!store->save()) return 1;
            if (round == 0) std::cout << "saving" << std::endl;
        }
    }
    brenlo::AppContext app;
    app.store = store;
    std::optional<std::string> problem;
    app.saved = [&](const std::optional<std::string>& given) { problem = given; };
    if (mode == "stash") {
        const std::string prefix = argc >= 4 ? argv[3] : "thought";
        for (unsigned n = 0;; ++n) {
            brenlo::add_later_item(app, prefix + " " + std::to_string(n));
            if (!problem) std::cout << n << std::endl;
        }
    }
    if (mode == "hold") {
        if (argc >= 4) brenlo::add_later_item(app, argv[3]);
        std::cout << (store->holds_lock() ? "held" : "busy") << std::endl;
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    if (mode == "add" && argc >= 4) {
        // Each text is one change; between changes the tool waits for a line on
        // its input, so the test can mend the fault in between.
        for (int i = 3; i < argc; ++i) {
            if (i > 3) {
                std::string line;
                std::getline(std::cin, line);
            }
            const auto state = brenlo::add_later_item(app, argv[i]).state;
            std::cout << state.later_items.size() << " " << problem.value_or("saved") << std::endl;
        }
        return 0;
    }
    return 2;
}
