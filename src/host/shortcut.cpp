// The capture shortcut: registered once at start, and its handler.
#include <iostream>

#include "host/host.hpp"

namespace brenlo {

void write_to_stderr(const std::string& text) {
    std::cerr << text;
    std::cerr.flush();
}

Shortcut capture_shortcut() { return Shortcut{Shortcut::primary | Shortcut::shift, "space"}; }

std::string shortcut_failure_message(const std::string& label, const std::string& error) {
    return "[brenlo] Couldn't register the global shortcut (" + label + "): " + error + "\n" +
           "        You can still use \"Stash a thought\" from the menu bar.\n";
}

void register_capture_shortcut(Host& host, Shell& shell) {
    const std::string label = shell.shortcut_label(capture_shortcut());
    // Some desktops answer later; the log line is written whenever they do.
    shell.register_shortcut(capture_shortcut(), "Stash a thought",
                            [log = host.log, label](std::optional<std::string> error) {
                                if (error && log) log(shortcut_failure_message(label, *error));
                            });
}

void handle_shortcut(Host& host, Shell& shell, const Shortcut& shortcut, ShortcutState state,
                     const ActivationToken& token) {
    if (shortcut == capture_shortcut() && state == ShortcutState::pressed) {
        show_capture(shell, host.prev_app, token);
    }
}

} // namespace brenlo
