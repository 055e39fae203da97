// GTK 3 sends only DESKTOP_STARTUP_ID with a remote start: on Wayland the
// running program would never see the token that lets it take the focus. A
// subclass adds what is missing. (The launcher, src/launcher, sends both.)
#include "shell/gtk/activation_linux.hpp"

#include "shell/gtk/gio_linux.hpp"

#include <string>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace brenlo {

namespace {

void add_platform_data(GApplication* application, GVariantBuilder* builder) {
    add_activation_tokens(application, builder, StartupId::added_by_parent);
}

void class_init(gpointer klass, gpointer) { G_APPLICATION_CLASS(klass)->add_platform_data = add_platform_data; }

// A subclass that adds nothing but the platform data, sized as its parent.
GType subclass_of(GType parent, const char* name) {
    static GMutex lock;
    g_mutex_lock(&lock);
    GType type = g_type_from_name(name);
    if (type == 0) {
        GTypeQuery query;
        g_type_query(parent, &query);
        type = g_type_register_static_simple(parent, g_intern_static_string(name), query.class_size, class_init,
                                             query.instance_size, nullptr, static_cast<GTypeFlags>(0));
    }
    g_mutex_unlock(&lock);
    return type;
}

} // namespace

GtkApplication* new_gtk_application(const char* id, GApplicationFlags flags) {
    return GTK_APPLICATION(g_object_new(subclass_of(GTK_TYPE_APPLICATION, "BrenloGtkApplication"), "application-id", id,
                                        "flags", flags, nullptr));
}

ActivationToken activation_token_of(GVariant* platform_data) {
    if (platform_data == nullptr || !g_variant_is_of_type(platform_data, G_VARIANT_TYPE_VARDICT)) return {};
    for (const char* key : {"activation-token", "desktop-startup-id"}) {
        const char* value = nullptr;
        if (g_variant_lookup(platform_data, key, "&s", &value) && value != nullptr && *value != '\0') return value;
    }
    return {};
}

void use_activation_token(GtkWindow* window, const ActivationToken& token) {
    if (token.empty()) return;
#ifdef GDK_WINDOWING_WAYLAND
    // GDK hands the display's startup id to the compositor with the next
    // focus request (xdg-activation) and forgets it there.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_wayland_display_set_startup_notification_id(display, token.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
#else
    (void)window;
#endif
    // On X11 GtkApplication has already given the startup id to the display,
    // and the focus request carries the server's time.
}

bool focus_needs_new_map(GtkWindow* window, const ActivationToken& token) {
    if (!token.empty() || gtk_window_is_active(window)) return false;
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
    return false;
#endif
}

} // namespace brenlo
