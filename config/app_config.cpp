// Brenlo's build-time configuration.
#include "shell/app_config.hpp"

#include "base/page_events.hpp"

#include <algorithm>

#ifndef BRENLO_APP_VERSION
#error "BRENLO_APP_VERSION must be defined by the build"
#endif

namespace brenlo {

namespace {

AppConfig make_config() {
    AppConfig config;
    config.product_name = "Brenlo";
    // CMakeLists.txt holds the version, so that the program, the feedback it
    // sends and its packages never disagree.
    config.version = BRENLO_APP_VERSION;
    config.identifier = "app.brenlo";
    config.page_origin = "brenlo://localhost";

    WindowDefinition main_window;
    main_window.label = "main";
    main_window.title = "Brenlo";
    main_window.url = "brenlo://localhost/index.html";
    main_window.size = {460, 640};
    main_window.min_size = Size{380, 460};
    main_window.maximizable = false;
    main_window.minimizable = false;
    // The title stays the window's name for the task bar and the window
    // list; with the desktop's own frame it shows there too.
    main_window.title_hidden = true;
    main_window.menu_in_title_bar = true;
    // The page's --canvas in either palette (style.css).
    main_window.backdrop_light = 0xf2f0eb;
    main_window.backdrop_dark = 0x181a19;

    WindowDefinition capture;
    capture.label = "capture";
    capture.title = "capture";
    capture.url = "brenlo://localhost/index.html";
    capture.size = {640, 110};
    capture.visible = false;
    capture.focus_on_create = false;
    capture.resizable = false;
    capture.decorations = false;
    capture.transparent = true;
    capture.shadow = false;
    capture.always_on_top = true;
    capture.on_all_workspaces = true;
    capture.skip_taskbar = true;
    // The panel never shows the task state.
    capture.unheard_events = {event_state_changed};
    // The panel's --capture-surface in either palette (style.css).
    capture.backdrop_light = 0xfffdf8;
    capture.backdrop_dark = 0x20242a;

    config.windows = {main_window, capture};

    // The page reaches persistence only through the host's commands and
    // closes the capture window with close_capture: the store, notification
    // and shortcut services and the window requests that show, hide, resize,
    // focus or close a window are left out on purpose. Each operation named
    // here has a handler in src/host/bridge.cpp, and each handler is named
    // here (a host test holds the two together).
    config.granted = {
        "app.info",
        "app.name",
        "app.version",
        "app.identifier",
        "event.listen",
        "event.unlisten",
        "event.emit",
        "window.label",
        "window.title",
        "window.start_dragging",
        "window.set_backdrop",
        "shortcut.label",
        // What fixes a shortcut that no keys open, and, on the person's
        // click, binding it in the desktop's own keyboard settings.
        "shortcut.fix",
        "shortcut.bind",
        "updater.check",
        "updater.download_and_install",
    };
    return config;
}

} // namespace

const AppConfig& app_config() {
    static const AppConfig config = make_config();
    return config;
}

bool is_granted(const AppConfig& config, std::string_view operation) {
    return std::find(config.granted.begin(), config.granted.end(), operation) != config.granted.end();
}

bool hears(const WindowDefinition& window, std::string_view event) {
    return std::find(window.unheard_events.begin(), window.unheard_events.end(), event) == window.unheard_events.end();
}

} // namespace brenlo
