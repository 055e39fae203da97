// What changes where the desktop shows no tray icon: the menu moves to the
// main window's title bar (the shell does that), the log says so once, and
// closing the main window says once that Brenlo is still there.
#include "core/store.hpp"
#include "host/host.hpp"

namespace brenlo {

void handle_tray_shown(Host& host, Shell& shell, bool shown) {
    const bool first = !host.tray_shown.has_value();
    if (host.tray_shown == shown) return;
    host.tray_shown = shown;
    if (first && !shown && host.log) {
        host.log("[brenlo] This desktop shows no tray icons; Brenlo's menu is in its window's title bar instead.\n");
    }
    if (host.shortcut_failure && host.log) {
        host.log(shortcut_failure_message(shell.shortcut_label(capture_shortcut()), *host.shortcut_failure, shown));
        host.shortcut_failure.reset();
    }
}

void close_main(Host& host, Shell& shell) {
    if (AppWindow* main = shell.window("main")) (void)main->hide();
    if (host.tray_shown != false || host.told_keeps_running) return;
    host.told_keeps_running = true;
    if (store::told_keeps_running(host.app)) return;
    // Kept in the store file, beside the person's other choices: once per
    // person, not once per run or per machine's temporary folder.
    store::save_told_keeps_running(host.app);
    const std::optional<std::string> keys = capture_shortcut_label(host, shell);
    const std::string body = keys ? *keys + " stashes a thought from anywhere. Open Brenlo again to see your Box."
                                  : "Open Brenlo again to stash a thought or to see your Box.";
    shell.notify("Brenlo keeps running", body);
}

} // namespace brenlo
