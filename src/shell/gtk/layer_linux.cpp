#include "shell/gtk/layer_linux.hpp"

#include <gtk-layer-shell.h>

namespace brenlo {

namespace {

// Version 4 of the protocol lets a layer keep the keyboard only while the
// person stays with it; before, a layer with the keyboard holds it until it
// is hidden.
constexpr guint on_demand_version = 4;

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
    GtkWindow* window = GTK_WINDOW(widget);
    if (gtk_layer_get_keyboard_mode(window) == GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE) {
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    }
    return FALSE;
}

} // namespace

bool become_layer(GtkWindow* window) {
    if (!gtk_layer_is_supported()) return false;
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, gtk_window_get_title(window));
    // Above every window, full-screen ones included: the person asked for it
    // from whatever they were in.
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    // Anchored to the top edge alone, the layer is centred across the
    // monitor; placed against the whole monitor, not what panels leave.
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_exclusive_zone(window, -1);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
    if (gtk_layer_get_protocol_version() >= on_demand_version) {
        g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    }
    return true;
}

bool is_layer(GtkWindow* window) { return gtk_layer_is_layer_window(window) != FALSE; }

void place_layer(GtkWindow* window, Point outer_top_left) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    int x = outer_top_left.x / scale;
    int y = outer_top_left.y / scale;
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    GdkRectangle area{};
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, y - area.y);
}

void layer_take_keyboard(GtkWindow* window) {
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
}

} // namespace brenlo
