/*
 * Answers whether the desktop wants more contrast by asking three sources in turn, the GTK_THEME
 * variable, GTK's theme setting and GNOME's accessibility switch, and stopping at the first that
 * says yes. A source that is missing or says no passes the question on, so false means that none
 * of them asked for it.
 */
#include "shell/gtk/contrast_linux.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>

#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

// Adwaita's and the GNOME themes' high-contrast variants: HighContrast,
// HighContrastInverse.
bool is_high_contrast_theme(std::string_view name) { return name.starts_with("HighContrast"); }

bool gnome_high_contrast() {
    static constexpr const char* schema_id = "org.gnome.desktop.a11y.interface";
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return false;
    // Looked up first: GSettings aborts on a schema or key that is not installed.
    std::unique_ptr<GSettingsSchema, FreeWith<g_settings_schema_unref>> schema(
        g_settings_schema_source_lookup(source, schema_id, TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), "high-contrast")) return false;
    auto settings = adopt(g_settings_new(schema_id));
    return g_settings_get_boolean(settings.get(), "high-contrast") != FALSE;
}

} // namespace

bool desktop_prefers_more_contrast() {
    // Matching by prefix also accepts a variant after the name, as in HighContrast:dark.
    if (const char* theme = std::getenv("GTK_THEME"); theme != nullptr && is_high_contrast_theme(theme)) {
        return true;
    }
    if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr) {
        gchar* name = nullptr;
        g_object_get(settings, "gtk-theme-name", &name, nullptr);
        GCharPtr theme_name(name);
        if (theme_name && is_high_contrast_theme(theme_name.get())) return true;
    }
    return gnome_high_contrast();
}

} // namespace brenlo
