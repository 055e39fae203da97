#include "shell/gtk/window_gtk.hpp"

#include <string>

#include "shell/gtk/activation_linux.hpp"
#include "shell/gtk/cover_linux.hpp"
#include "shell/gtk/layer_linux.hpp"
#include "shell/gtk/native.hpp"

namespace brenlo {

namespace {

// Where no compositor shows the desktop through a transparent window, its
// clear pixels would be black: the page is told to paint its whole window
// instead, and the view is painted in the page's own surface colour until
// it has. A compositor may come or go at any moment, also while the page
// loads: its start script is renewed, so that a page yet to start hears the
// new state there, and the page that runs is told at once.
void paint_background(WindowRecord& record) {
    if (record.window == nullptr) return;
    const bool see_through = shows_through(gtk_widget_get_screen(GTK_WIDGET(record.window)));
    const GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(record.view, see_through ? &clear : &record.backdrop);
    if (see_through == record.see_through) return;
    record.see_through = see_through;
    record.start.surface = see_through ? (record.cover ? "cover" : "") : "opaque";
    renew_start_script(record.view, record.page_origin, record.start);
    const std::string script = record.start.surface.empty()
                                   ? "delete document.documentElement.dataset.surface;"
                                   : "document.documentElement.dataset.surface = '" + record.start.surface + "';";
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_composited_changed(GdkScreen*, gpointer data) { paint_background(*static_cast<WindowRecord*>(data)); }

void set_size_hints(GtkWindow* window, const WindowDefinition& d) {
    GdkGeometry hints{};
    int mask = 0;
    if (d.min_size) {
        hints.min_width = d.min_size->width;
        hints.min_height = d.min_size->height;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (d.max_size) {
        hints.max_width = d.max_size->width;
        hints.max_height = d.max_size->height;
        mask |= GDK_HINT_MAX_SIZE;
    }
    // A fixed size is given as equal bounds: a non-resizable GtkWindow
    // would take the web view's natural size instead of its own.
    if (!d.resizable) {
        hints.min_width = hints.max_width = d.size.width;
        hints.min_height = hints.max_height = d.size.height;
        mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

void configure_window(WindowRecord& record) {
    const WindowDefinition& d = record.definition;
    GtkWindow* window = record.window;
    gtk_window_set_title(window, d.title.c_str());
    gtk_window_set_default_size(window, d.size.width, d.size.height);
    gtk_window_set_decorated(window, d.decorations);
    gtk_window_set_deletable(window, d.closable);
    gtk_window_set_keep_above(window, d.always_on_top);
    if (d.on_all_workspaces) gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, d.skip_taskbar);
    gtk_window_set_accept_focus(window, d.focusable);
    gtk_window_set_focus_on_map(window, d.focus_on_create);
    // GTK cannot keep a Wayland window above the others nor place it: a
    // layer surface can where the compositor has layers, and on GNOME Shell
    // a cover of the screen can.
    const bool layer = d.always_on_top && panel_uses_layer();
    record.cover = d.always_on_top && !layer && panel_needs_cover();
    if (layer) {
        become_layer(record);
    } else if (record.cover) {
        become_cover(record);
    } else {
        set_size_hints(window, d);
    }
    if (d.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), &record);
        paint_background(record);
    }
}

// Window-manager functions (maximize, minimize, resize, close) are only
// offered as hints on X11; GTK 3 has no other way to withhold them. The
// list is given in full: some window managers ignore the "all but" form.
void on_realize(GtkWidget* widget, gpointer data) {
    const WindowDefinition& d = static_cast<WindowRecord*>(data)->definition;
    if (d.resizable && d.maximizable && d.minimizable && d.closable) return;
    int functions = GDK_FUNC_MOVE;
    if (d.resizable) functions |= GDK_FUNC_RESIZE;
    if (d.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (d.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (d.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    return record->close_handler && record->close_handler() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->window = nullptr;
    record->view = nullptr;
}

void on_first_page_loaded(WebKitWebView* first, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(first, reinterpret_cast<gpointer>(on_first_page_loaded), data);
    g_timeout_add_full(
        G_PRIORITY_LOW, 300,
        +[](gpointer record) {
            load_page(*static_cast<WindowRecord*>(record));
            return G_SOURCE_REMOVE;
        },
        data, nullptr);
}

std::optional<MonitorArea> area_of(GdkMonitor* monitor) {
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorArea{geometry.x * scale, geometry.y * scale, geometry.width * scale, geometry.height * scale};
}

// A GNOME-style title bar with a menu button at its end: the place GNOME
// users look for an application's menu, and where GTK draws the frame on
// Wayland anyway.
void add_title_bar(WindowRecord& record) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), record.definition.title.c_str());
    // Only the buttons the window's definition allows; the desktop's own
    // frame would withhold the others the same way (on_realize).
    std::string buttons = ":";
    if (record.definition.minimizable) buttons += "minimize,";
    if (record.definition.maximizable && record.definition.resizable) buttons += "maximize,";
    if (record.definition.closable) buttons += "close";
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), buttons.c_str());
    GtkWidget* button = gtk_menu_button_new();
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(button, "Main Menu");
    atk_object_set_name(gtk_widget_get_accessible(button), "Main Menu");
    gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), button);
    gtk_widget_set_no_show_all(button, TRUE);
    gtk_widget_show_all(bar);
    gtk_window_set_titlebar(record.window, bar);
    record.menu_button = GTK_MENU_BUTTON(button);
}

// F10 opens the title bar's menu, as it opens a menu bar elsewhere.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (event->keyval != GDK_KEY_F10 || modifiers != 0 || record->menu_button == nullptr ||
        !gtk_widget_get_visible(GTK_WIDGET(record->menu_button))) {
        return FALSE;
    }
    // From the button itself, as a keyboard user pressing it would.
    gtk_widget_grab_focus(GTK_WIDGET(record->menu_button));
    gtk_widget_activate(GTK_WIDGET(record->menu_button));
    return TRUE;
}

} // namespace

bool set_window_menu(WindowRecord& record, GtkMenu* menu) {
    if (record.menu_button == nullptr) return false;
    gtk_menu_button_set_popup(record.menu_button, GTK_WIDGET(menu));
    return true;
}

bool show_window_menu(WindowRecord& record, bool shown) {
    if (record.menu_button == nullptr) return false;
    gtk_widget_set_visible(GTK_WIDGET(record.menu_button), shown);
    return true;
}

bool shows_through(GdkScreen* screen) {
    return gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr;
}

void set_backdrop_colour(WindowRecord& record, Rgb colour) {
    record.backdrop = {colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    if (record.definition.transparent) {
        paint_background(record);
    } else {
        webkit_web_view_set_background_color(record.view, &record.backdrop);
    }
}

Rgb backdrop_of(const WindowRecord& record, bool dark) {
    const std::uint32_t colour = dark ? record.definition.backdrop_dark : record.definition.backdrop_light;
    return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour)};
}

void create_window(GtkApplication* application, WindowRecord& record) {
    GtkWidget* window = gtk_application_window_new(application);
    record.window = GTK_WINDOW(window);
    configure_window(record);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &record);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &record);
    g_signal_connect(window, "realize", G_CALLBACK(on_realize), &record);
    if (record.definition.menu_in_title_bar && record.definition.decorations) {
        add_title_bar(record);
        g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), &record);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record.view));
    gtk_widget_show(GTK_WIDGET(record.view));
}

void load_page(WindowRecord& record) {
    if (record.loaded || record.view == nullptr) return;
    record.loaded = true;
    webkit_web_view_load_uri(record.view, record.definition.url.c_str());
}

void load_page_after(WebKitWebView* first, WindowRecord& record) {
    g_signal_connect(first, "load-changed", G_CALLBACK(on_first_page_loaded), &record);
}

void reveal(WindowRecord& record) {
    load_page(record);
    record.shown_before = gtk_widget_get_visible(GTK_WIDGET(record.window));
    if (record.cover) gtk_window_maximize(record.window);
    gtk_widget_show(GTK_WIDGET(record.window));
}

void give_focus(WindowRecord& record, const ActivationToken& token, std::uint32_t event_time) {
    use_activation_token(record.window, token);
    // The floating panel is placed again on every opening anyway, so it
    // may be mapped anew where that is the only way to the focus.
    if (record.definition.always_on_top && record.shown_before && focus_needs_new_map(record.window, token)) {
        gtk_widget_hide(GTK_WIDGET(record.window));
        gtk_widget_show(GTK_WIDGET(record.window));
    }
    // A focus request without a user event's time is refused by window
    // managers that prevent focus stealing; the server's own time passes.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record.window));
    std::uint32_t time = event_time != 0 ? event_time : native_focus_time(gdk_window);
    gtk_window_present_with_time(record.window, time);
    gtk_widget_grab_focus(GTK_WIDGET(record.view));
}

void move_to(GtkWindow* window, Point outer_top_left) {
    if (is_layer(window)) {
        place_layer(window, outer_top_left);
        return;
    }
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    gtk_window_move(window, outer_top_left.x / scale, outer_top_left.y / scale);
}

int frame_width(GtkWindow* window) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        return frame.width * scale;
    }
    int width = 0;
    gtk_window_get_size(window, &width, nullptr);
    return width * scale;
}

std::optional<MonitorArea> monitor_of(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr) return std::nullopt;
    return area_of(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window));
}

std::optional<MonitorArea> primary_monitor_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    // Wayland names no primary monitor: the first one stands in.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    return area_of(primary != nullptr ? primary : gdk_display_get_monitor(display, 0));
}

bool begin_drag(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window == nullptr) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
    if (pointer == nullptr) return false;
    // The page asks after its mousedown has travelled through the web
    // process; if the button is already up there is nothing to drag.
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0) return false;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    return true;
}

} // namespace brenlo
