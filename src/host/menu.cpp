// The tray icon's menu, its handler and the appearance's check marks.
#include "core/store.hpp"
#include "core/theme.hpp"
#include "host/host.hpp"
#include "shell/assets.hpp"

namespace brenlo {

namespace {

// Builds the tray menu as plain MenuEntry values, hands it to the shell with the icon, and acts on
// the entry a person chooses. The ids tie these steps together: tray_menu sets them,
// handle_menu_event compares against them and apply_theme sets the check marks by them, so a
// changed id has to change in each place. The starting marks come from the stored theme and the
// autostart file; a theme chosen later updates the marks in place instead of building the menu
// again.
MenuEntry item(std::string id, std::string label) {
    return MenuEntry{MenuEntry::Kind::item, std::move(id), std::move(label), false, {}};
}

MenuEntry check_item(std::string id, std::string label, bool checked) {
    return MenuEntry{MenuEntry::Kind::check_item, std::move(id), std::move(label), checked, {}};
}

MenuEntry separator() { return MenuEntry{MenuEntry::Kind::separator, {}, {}, false, {}}; }

} // namespace

// Without keys the item names none: keys that do nothing would mislead.
std::string capture_item_label(const std::optional<std::string>& shortcut_label) {
    return shortcut_label ? "Stash a thought (" + *shortcut_label + ")" : "Stash a thought";
}

// Takes the state as values and reads neither host nor store, so the same arguments give the same
// menu.
std::vector<MenuEntry> tray_menu(const std::optional<std::string>& shortcut_label, const std::string& theme,
                                 bool start_at_login) {
    const ThemeMarks marks = theme_marks(theme);
    // The submenu itself has no id; its three entries have their own, which handle_menu_event
    // treats like those of the top level.
    MenuEntry appearance{MenuEntry::Kind::submenu,
                         {},
                         "Appearance",
                         false,
                         {check_item("theme_light", "Light", marks.light), check_item("theme_dark", "Dark", marks.dark),
                          check_item("theme_system", "Match System", marks.system)}};
    return {
        item("open", "Open Brenlo"),
        item("review", "Review the Later box"),
        separator(),
        item("capture", capture_item_label(shortcut_label)),
        separator(),
        appearance,
        separator(),
        item("feedback", "Send feedback\u2026"),
        separator(),
        check_item(autostart_item, "Start at Login", start_at_login),
        item("quit", "Quit"),
    };
}

// setup registers the shortcut and starts following the desktop's key bindings before it calls
// this, so the capture item starts with the keys known by then. A failure goes back to setup,
// which logs it and ends the program.
Status create_tray(Host& host, Shell& shell) {
    TrayIcon icon;
    icon.id = tray_id;
    icon.tooltip = "Brenlo";
    // The login mark is read from the autostart file itself, not from a saved flag, so it is right
    // even if another program changed the entry.
    icon.menu = tray_menu(capture_shortcut_label(host, shell), store::load_theme(host.app),
                          starts_at_login(host.autostart_file));
    icon.menu_on_left_click = true;
    icon.fallback_png = tray_icon_png();
    icon.window_menu_label = "main";
    return shell.create_tray(icon);
}

// The overload for the context does the core's part and hands the resulting marks to this
// callback. The callback holds shell and theme by reference, so it must run before that call
// returns.
void apply_theme(Host& host, Shell& shell, const std::string& theme) {
    // Every mark is set on each choice, so exactly the chosen one stays checked.
    apply_theme(host.app, theme, [&shell, &theme](const ThemeMarks& marks) {
        shell.set_menu_checked("theme_light", marks.light);
        shell.set_menu_checked("theme_dark", marks.dark);
        shell.set_menu_checked("theme_system", marks.system);
        // The windows' own frames turn before the pages hear, so that a page
        // on the desktop's look already reads the desktop's answer.
        shell.set_appearance(theme);
    });
}

std::string start_appearance(Host& host) { return store::load_theme(host.app); }

void handle_menu_event(Host& host, Shell& shell, const std::string& id) {
    if (id == "open") {
        show_main(shell);
    } else if (id == "review") {
        // The window is brought forward before the event goes out, so the review opens in a window
        // the person can see. Feedback below keeps the same order.
        show_main(shell);
        shell.emit(event_open_review, nullptr);
    } else if (id == "capture") {
        // prev_app goes along because close_capture takes the same object when the panel is
        // closed.
        show_capture(shell, host.prev_app);
    } else if (id == "feedback") {
        show_main(shell);
        shell.emit(event_open_feedback, nullptr);
    } else if (id == "theme_light") {
        apply_theme(host, shell, theme_light);
    } else if (id == "theme_dark") {
        apply_theme(host, shell, theme_dark);
    } else if (id == "theme_system") {
        apply_theme(host, shell, theme_system);
    } else if (id == autostart_item) {
        toggle_start_at_login(host, shell);
    } else if (id == "quit") {
        shell.exit(0);
    }
}

} // namespace brenlo
