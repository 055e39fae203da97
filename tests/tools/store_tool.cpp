// A separate process for the tests that need one: it saves in a loop until it
// is killed, holds the store's lock until its input closes, or makes one change
// and reports what the save did.
#include <iostream>
#include <string>

#include "core/store.hpp"
#include "core/store_file.hpp"
#include "core/tasks.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: store_tool loop|hold|add FILE [TEXT]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path file = argv[2];
    auto store = brenlo::StoreFile::open(file);

    if (mode == "loop") {
        // Alternates between two contents of a few hundred kilobytes, so a kill
        // lands in the middle of a write most of the time.
        for (unsigned round = 0;; ++round) {
            store->set("payload", std::string(200'000, round % 2 ? 'b' : 'a'));
            store->set("round", round % 2);
            if (!store->save().ok) return 1;
            if (round == 0) std::cout << "saving" << std::endl;
        }
    }
    if (mode == "hold") {
        std::cout << (store->holds_lock() ? "held" : "busy") << std::endl;
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    if (mode == "add" && argc >= 4) {
        // Each text is one change; between changes the tool waits for a line on
        // its input, so the test can mend the fault in between.
        brenlo::AppContext app;
        app.store_file = file;
        for (int i = 3; i < argc; ++i) {
            if (i > 3) {
                std::string line;
                std::getline(std::cin, line);
            }
            const auto state = brenlo::add_later_item(app, argv[i]);
            const auto outcome = store->save();
            std::cout << state.later_items.size() << " " << (outcome.ok ? "saved" : outcome.error) << std::endl;
        }
        return 0;
    }
    return 2;
}
