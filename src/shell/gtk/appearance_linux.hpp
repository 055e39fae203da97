#pragma once
// The look the person chose (light, dark, or the desktop's own) given to
// GTK, so that the windows' title bars and frames match the page, and to the
// web views, whose colour-scheme query follows GTK's dark variant.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

namespace brenlo {

// What the desktop states through its settings portal (namespace
// org.freedesktop.appearance, key color-scheme).
enum class DesktopScheme { unstated, dark, light };

// The portal's number: 1 dark, 2 light; 0 and anything else state nothing.
DesktopScheme desktop_scheme_of(std::uint32_t value);
// GNOME's own setting (org.gnome.desktop.interface color-scheme).
DesktopScheme desktop_scheme_of(std::string_view gnome_value);

// Whether the windows are dark: the person's "light" or "dark" stands; any
// other choice follows the desktop, and where it states nothing, its GTK
// theme.
bool resolves_dark(const std::string& preference, DesktopScheme desktop, bool gtk_theme_dark);

// Follows the desktop's stated scheme for the rest of the run and applies
// the resolved look to GTK. `changed` is told whether the windows are dark
// each time that changes.
class Appearance {
public:
    explicit Appearance(std::function<void(bool dark)> changed);
    ~Appearance();
    Appearance(const Appearance&) = delete;
    Appearance& operator=(const Appearance&) = delete;

    void set_preference(const std::string& preference);
    bool dark() const { return dark_; }

private:
    static void on_bus(GObject*, GAsyncResult* result, gpointer data);
    void read(const char* method);
    static void on_read_one(GObject* bus, GAsyncResult* result, gpointer data);
    static void on_read(GObject* bus, GAsyncResult* result, gpointer data);
    static void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer data);
    void take_portal_value(GVariant* value);
    void apply();

    std::function<void(bool)> changed_;
    std::string preference_ = "system";
    DesktopScheme desktop_ = DesktopScheme::unstated;
    bool gtk_theme_dark_ = false;
    std::optional<bool> dark_applied_;
    bool dark_ = false;
    GDBusConnection* bus_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    unsigned subscription_ = 0;
};

} // namespace brenlo
