// Any arguments to any task command: the router answers exactly once, never
// throws, and an accepted call answers a whole state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/router.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const brenlo::CommandTable table = brenlo::task_commands();
    const auto& command = table[data[0] % table.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto args = brenlo::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return 0;

    brenlo::AppContext app; // no store place: nothing touches the disk
    app.store.reset();
    int answers = 0;
    const bool taken = brenlo::route(table, app, command.name, args, [&](const brenlo::Answer& answer) {
        ++answers;
        if (answer.ok && !answer.value.tree().contains("laterItems")) std::abort();
        if (!answer.ok && answer.error.find(command.name) == std::string::npos) std::abort();
    });
    if (!taken || answers != 1) std::abort();
    return 0;
}
