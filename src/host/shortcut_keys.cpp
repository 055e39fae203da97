// Which keys open the capture window, as the tray menu and the pages show
// them: only keys the desktop has bound. Where none are, the pages offer the
// fix this desktop allows.
#include "host/host.hpp"

namespace brenlo {

namespace {

// What a binding in the desktop's keyboard settings runs: `brenlo capture`.
const std::vector<std::string>& capture_args() {
    static const std::vector<std::string> args{"capture"};
    return args;
}

// Tells the tray menu and every page when the keys changed.
void tell_if_changed(Host& host, Shell& shell, const std::optional<std::string>& before) {
    const std::optional<std::string> now = capture_shortcut_label(host, shell);
    if (now == before) return;
    shell.set_menu_label("capture", capture_item_label(now));
    shell.emit(event_shortcut_changed, now ? OrderedJson(*now) : OrderedJson(nullptr));
}

const char* outcome_text(CommandBound::Outcome outcome) {
    switch (outcome) {
    case CommandBound::Outcome::added:
        return "added";
    case CommandBound::Outcome::present:
        return "present";
    case CommandBound::Outcome::taken:
        return "taken";
    case CommandBound::Outcome::failed:
        break;
    }
    return "failed";
}

} // namespace

std::optional<std::string> capture_shortcut_label(const Host& host, Shell& shell) {
    if (!host.shortcut_keys.empty()) return host.shortcut_keys;
    if (host.shortcut_live) return shell.shortcut_label(capture_shortcut());
    if (!host.command_keys.empty()) return host.command_keys;
    return std::nullopt;
}

void handle_shortcut_keys(Host& host, Shell& shell, const Shortcut& shortcut, const std::string& label) {
    if (shortcut != capture_shortcut() || label.empty()) return;
    const std::optional<std::string> before = capture_shortcut_label(host, shell);
    host.shortcut_keys = label;
    tell_if_changed(host, shell, before);
}

void handle_shortcut_registered(Host& host, Shell& shell, bool held) {
    const std::optional<std::string> before = capture_shortcut_label(host, shell);
    host.shortcut_live = held;
    tell_if_changed(host, shell, before);
}

void follow_capture_command_keys(Host& host, Shell& shell) {
    shell.follow_command_keys(capture_args(), [&host, &shell](const std::string& keys) {
        const std::optional<std::string> before = capture_shortcut_label(host, shell);
        host.command_keys = keys;
        tell_if_changed(host, shell, before);
    });
}

OrderedJson shortcut_fix(Host&, Shell& shell) {
    const KeySettings settings = shell.key_settings(capture_args());
    return {{"kind", settings.can_bind ? "bind" : "settings"},
            {"keys", shell.shortcut_label(capture_shortcut())},
            {"page", settings.page},
            {"command", settings.command}};
}

OrderedJson bind_capture_keys(Host& host, Shell& shell) {
    CommandBound bound;
    if (shell.key_settings(capture_args()).can_bind) {
        bound = shell.bind_command_keys("Brenlo: Stash a thought", capture_args(), capture_shortcut());
    } else {
        bound.error = "Brenlo cannot change this desktop's keyboard settings.";
    }
    // The desktop's settings tell of the change too, but the page that asked
    // shows the keys as soon as it has its answer.
    if (!bound.keys.empty() &&
        (bound.outcome == CommandBound::Outcome::added || bound.outcome == CommandBound::Outcome::present)) {
        const std::optional<std::string> before = capture_shortcut_label(host, shell);
        host.command_keys = bound.keys;
        tell_if_changed(host, shell, before);
    }
    OrderedJson answer = {{"outcome", outcome_text(bound.outcome)}, {"keys", bound.keys}};
    if (!bound.holder.empty()) answer["holder"] = bound.holder;
    if (!bound.error.empty()) answer["error"] = bound.error;
    return answer;
}

} // namespace brenlo
