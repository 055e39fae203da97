// The capture shortcut: registered once at start, and its handler.
#include <iostream>

#include "host/host.hpp"

namespace brenlo {

void write_to_stderr(const std::string& text) {
    std::cerr << text;
    std::cerr.flush();
}

Shortcut capture_shortcut() { return Shortcut{Shortcut::primary | Shortcut::shift, "space"}; }

std::string shortcut_failure_message(const std::string& label, const std::string& error, bool tray_shown) {
    const char* menu = tray_shown ? "the tray icon's menu" : "the menu in Brenlo's window";
    return "[brenlo] Couldn't register the global shortcut (" + label + "): " + error + "\n" +
           "        You can still use \"Stash a thought\" from " + menu + ".\n" +
           "        Or bind the command \"brenlo capture\" to keys in your desktop's keyboard settings.\n";
}

void register_capture_shortcut(Host& host, Shell& shell) {
    const std::string label = shell.shortcut_label(capture_shortcut());
    // Some desktops answer later; the log line is written whenever they do,
    // and not before the tray's answer says where the menu is.
    shell.register_shortcut(capture_shortcut(), "Stash a thought", [&host, &shell, label](const Status& registered) {
        handle_shortcut_registered(host, shell, registered.ok());
        if (registered) return;
        if (!host.tray_shown) {
            host.shortcut_failure = registered.error();
        } else if (host.log) {
            host.log(shortcut_failure_message(label, registered.error(), *host.tray_shown));
        }
    });
}

void handle_shortcut(Host& host, Shell& shell, const Shortcut& shortcut, ShortcutState state,
                     const ActivationToken& token) {
    if (shortcut == capture_shortcut() && state == ShortcutState::pressed) {
        show_capture(shell, host.prev_app, token);
    }
}

} // namespace brenlo
