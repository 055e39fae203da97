#include "shell/gtk/layer_linux.hpp"

#include <algorithm>

#include <gtk-layer-shell.h>

namespace brenlo {

bool panel_uses_layer() { return gtk_layer_is_supported() != FALSE; }

void become_layer(WindowRecord& record) {
    GtkWindow* window = record.window;
    // The surface's role is fixed when the window is realized: it must be
    // given before.
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, record.definition.label.c_str());
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    // Anchored to the top edge alone, the compositor centres it across the
    // monitor the person works on.
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    // Exclusive: the keyboard comes to it on every map and goes back when it
    // is unmapped, with no activation the compositor might refuse.
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
    // A layer surface takes its content's size, not a default one.
    gtk_widget_set_size_request(GTK_WIDGET(window), record.definition.size.width, record.definition.size.height);
}

bool is_layer(GtkWindow* window) { return gtk_layer_is_layer_window(window) != FALSE; }

void place_layer(GtkWindow* window, Point outer_top_left) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    const int x = outer_top_left.x / scale;
    const int y = outer_top_left.y / scale;
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(window)), x, y);
    if (monitor == nullptr) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, std::max(0, y - area.y));
}

} // namespace brenlo
