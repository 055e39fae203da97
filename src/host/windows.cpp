// show_main, show_capture and close_capture. Every window request may fail;
// each failure is dropped and the next step runs.
#include "host/host.hpp"

namespace brenlo {

namespace {
constexpr const char* main_label = "main";
constexpr const char* capture_label = "capture";
} // namespace

Point capture_position(const MonitorArea& monitor, int outer_width) {
    double left = monitor.x + (monitor.width - outer_width) * 0.5;
    double top = monitor.y + monitor.height * 0.16;
    // Truncation toward zero, not flooring: -27.2 becomes -27.
    return {static_cast<int>(left), static_cast<int>(top)};
}

void show_main(Shell& shell, const ActivationToken& token) {
    if (shell.window_exists(main_label)) {
        shell.show_window(main_label);
        shell.unminimize_window(main_label);
        shell.focus_window(main_label, token);
    }
    std::int32_t own = shell.own_pid();
    if (own >= 1) shell.activate_pid(own);
}

void show_capture(Shell& shell, PrevApp& prev_app, const ActivationToken& token) {
    // Read before anything of ours comes forward.
    prev_app.store(shell.frontmost_pid());
    if (!shell.window_exists(capture_label)) return;

    std::optional<MonitorArea> monitor = shell.current_monitor(capture_label);
    if (!monitor) monitor = shell.primary_monitor();
    if (monitor) {
        int width = shell.outer_width(capture_label).value_or(fallback_capture_width);
        shell.move_window(capture_label, capture_position(*monitor, width));
    }
    shell.show_window(capture_label);
    shell.focus_window(capture_label, token);
    shell.emit(event_capture_opened, nullptr);
}

void close_capture(Shell& shell, PrevApp& prev_app) {
    if (shell.window_exists(capture_label)) shell.hide_window(capture_label);
    std::int32_t pid = prev_app.load();
    if (pid >= 1) shell.activate_pid(pid);
}

} // namespace brenlo
