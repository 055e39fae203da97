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
    if (AppWindow* main = shell.window(main_label)) {
        (void)main->show();
        (void)main->unminimize();
        (void)main->focus(token);
    }
    std::int32_t own = shell.own_pid();
    if (own >= 1) shell.activate_pid(own);
}

void show_capture(Shell& shell, PrevApp& prev_app, const ActivationToken& token) {
    // Read before anything of ours comes forward.
    prev_app.store(shell.frontmost_pid());
    AppWindow* capture = shell.window(capture_label);
    if (capture == nullptr) return;

    const Result<MonitorArea> current = capture->current_monitor();
    const std::optional<MonitorArea> monitor = current ? *current : shell.primary_monitor();
    if (monitor) {
        const Result<int> width = capture->outer_width();
        (void)capture->move(capture_position(*monitor, width ? *width : fallback_capture_width));
    }
    (void)capture->show();
    (void)capture->focus(token);
    shell.emit(event_capture_opened, nullptr);
}

void close_capture(Shell& shell, PrevApp& prev_app) {
    if (AppWindow* capture = shell.window(capture_label)) (void)capture->hide();
    std::int32_t pid = prev_app.load();
    if (pid >= 1) shell.activate_pid(pid);
}

} // namespace brenlo
