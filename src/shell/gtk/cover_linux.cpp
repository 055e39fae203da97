#include "shell/gtk/cover_linux.hpp"

#include <algorithm>
#include <memory>

#include <cstdlib>
#include <gdk/gdkwayland.h>
#include <string_view>

#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

// Only the panel's own box takes the pointer. The box is where the page
// draws it (capture/cover.ts): centred across the window, its top at 16 % of
// the monitor's height, the window's top taken to lie as far below the
// monitor's as the window is shorter than it (GNOME's one bar is at the top).
void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    const WindowDefinition& definition = static_cast<WindowRecord*>(data)->definition;
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (gdk_window == nullptr) return;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int above = std::max(0, area.height - allocation->height);
    const cairo_rectangle_int_t box = {
        std::max(0, (allocation->width - definition.size.width) / 2),
        std::max(0, static_cast<int>(area.height * 0.16) - above),
        definition.size.width,
        definition.size.height,
    };
    std::unique_ptr<cairo_region_t, FreeWith<cairo_region_destroy>> region(cairo_region_create_rectangle(&box));
    gdk_window_input_shape_combine_region(gdk_window, region.get(), 0, 0);
}

} // namespace

// GNOME Shell alone: its one bar at the top is what the placement counts on,
// and elsewhere (KWin) the compositor's own placement is kept for now.
bool panel_needs_cover() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) && desktop != nullptr &&
           std::string_view(desktop).find("GNOME") != std::string_view::npos;
}

void become_cover(WindowRecord& record) {
    gtk_window_set_resizable(record.window, TRUE);
    gtk_window_maximize(record.window);
    g_signal_connect(record.window, "size-allocate", G_CALLBACK(on_size_allocate), &record);
}

} // namespace brenlo
