#include "shell/gtk/appearance_linux.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>

#include "shell/gtk/gio_linux.hpp"
#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";

bool is_dark_theme_name(std::string_view name) {
    return name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark");
}

// The desktop's GTK preference as it stood before this program set its own:
// a dark theme, GTK_THEME's ":dark", or the desktop's own prefer-dark setting.
bool gtk_theme_is_dark(GtkSettings* settings, bool desktop_prefers_dark) {
    if (const char* forced = std::getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
        return is_dark_theme_name(forced);
    }
    if (settings == nullptr) return false;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    GCharPtr theme_name(name);
    return desktop_prefers_dark || (theme_name && is_dark_theme_name(theme_name.get()));
}

// GNOME's own setting, read from its local settings database without a bus
// call: the first guess until the portal answers.
DesktopScheme gnome_scheme() {
    static constexpr const char* schema_id = "org.gnome.desktop.interface";
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return DesktopScheme::unstated;
    // Looked up first: GSettings aborts on a schema or key that is not installed.
    std::unique_ptr<GSettingsSchema, FreeWith<g_settings_schema_unref>> schema(
        g_settings_schema_source_lookup(source, schema_id, TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), scheme_key)) return DesktopScheme::unstated;
    auto settings = adopt(g_settings_new(schema_id));
    GCharPtr value(g_settings_get_string(settings.get(), scheme_key));
    return desktop_scheme_of(std::string_view(value ? value.get() : ""));
}

// Older portals wrap the value of Read in one more variant.
GVariantPtr unwrapped(GVariant* value) {
    GVariantPtr inner(g_variant_ref(value));
    while (inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
        inner.reset(g_variant_get_variant(inner.get()));
    }
    return inner;
}

} // namespace

DesktopScheme desktop_scheme_of(std::uint32_t value) {
    if (value == 1) return DesktopScheme::dark;
    if (value == 2) return DesktopScheme::light;
    return DesktopScheme::unstated;
}

DesktopScheme desktop_scheme_of(std::string_view gnome_value) {
    if (gnome_value == "prefer-dark") return DesktopScheme::dark;
    if (gnome_value == "prefer-light") return DesktopScheme::light;
    return DesktopScheme::unstated;
}

bool resolves_dark(const std::string& preference, DesktopScheme desktop, bool gtk_theme_dark) {
    if (preference == "dark") return true;
    if (preference == "light") return false;
    if (desktop == DesktopScheme::dark) return true;
    if (desktop == DesktopScheme::light) return false;
    return gtk_theme_dark;
}

Appearance::Appearance(std::function<void(bool dark)> changed) : changed_(std::move(changed)) {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean desktop_prefers_dark = FALSE;
    if (settings != nullptr) {
        g_object_get(settings, "gtk-application-prefer-dark-theme", &desktop_prefers_dark, nullptr);
    }
    gtk_theme_dark_ = gtk_theme_is_dark(settings, desktop_prefers_dark != FALSE);
    if (settings != nullptr && desktop_prefers_dark == FALSE) {
        // A theme the person switches to while this runs; the prefer-dark
        // setting is this program's own from here on.
        g_signal_connect_swapped(settings, "notify::gtk-theme-name", G_CALLBACK(+[](Appearance* self) {
                                     self->gtk_theme_dark_ = gtk_theme_is_dark(gtk_settings_get_default(), false);
                                     self->apply();
                                 }),
                                 this);
    }
    desktop_ = gnome_scheme();

    // Every call here is asynchronous: where no portal runs, a blocking call
    // would wait out the bus's time-out before the first window shows.
    cancellable_ = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_bus, this);
}

void Appearance::on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    GErrorPtr failed(error);
    if (bus == nullptr) return; // cancelled, or no session bus: the GTK theme stands
    auto* self = static_cast<Appearance*>(data);
    self->bus_ = bus;
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, portal_name, settings_interface, "SettingChanged", portal_path, appearance_namespace,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, self, nullptr);
    self->read("ReadOne");
}

void Appearance::read(const char* method) {
    g_dbus_connection_call(bus_, portal_name, portal_path, settings_interface, method,
                           g_variant_new("(ss)", appearance_namespace, scheme_key), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           std::string_view(method) == "ReadOne" ? on_read_one : on_read, this);
}

void Appearance::on_read_one(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
    GErrorPtr failed(error);
    if (failed && g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<Appearance*>(data);
    if (!reply) {
        self->read("Read"); // portals before 1.15 have only Read
        return;
    }
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    self->take_portal_value(value.get());
}

void Appearance::on_read(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
    GErrorPtr failed(error);
    if (!reply) return; // no portal, or none that knows the key: the GTK theme stands
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    static_cast<Appearance*>(data)->take_portal_value(value.get());
}

void Appearance::on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                    GVariant* parameters, gpointer data) {
    const char* name_space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    GVariantPtr owned(value);
    if (std::string_view(key) == scheme_key) static_cast<Appearance*>(data)->take_portal_value(value);
}

Appearance::~Appearance() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
    if (bus_ != nullptr) {
        if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
}

void Appearance::take_portal_value(GVariant* value) {
    GVariantPtr inner = unwrapped(value);
    if (!inner || !g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return;
    desktop_ = desktop_scheme_of(g_variant_get_uint32(inner.get()));
    apply();
}

void Appearance::set_preference(const std::string& preference) {
    preference_ = preference;
    apply();
}

void Appearance::apply() {
    dark_ = resolves_dark(preference_, desktop_, gtk_theme_dark_);
    if (dark_applied_ == dark_) return;
    dark_applied_ = dark_;
    // GTK's dark variant: the title bar and frame GTK draws, and on X11 the
    // _GTK_THEME_VARIANT a window manager's frame follows. The web views
    // answer the page's colour-scheme query from the same setting, so under
    // "system" the page hears the desktop's own preference.
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark_ ? TRUE : FALSE, nullptr);
    }
    if (changed_) changed_(dark_);
}

} // namespace brenlo
