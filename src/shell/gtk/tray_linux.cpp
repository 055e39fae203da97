// The tray icon and its menu on libayatana-appindicator.
#include "shell/gtk/tray_linux.hpp"
// Xlib defines Status as a macro, so this file writes the seam's Status as
// Result<void>.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>

#include <cstdlib>

#include <libayatana-appindicator/app-indicator.h>

namespace brenlo {

namespace {

constexpr int icon_size = 32;

GObjectPtr<GdkPixbuf> window_icon() {
    GList* icons = gtk_window_get_default_icon_list();
    GdkPixbuf* best = nullptr;
    for (GList* it = icons; it != nullptr; it = it->next) {
        auto* icon = GDK_PIXBUF(it->data);
        if (best == nullptr ||
            std::abs(gdk_pixbuf_get_width(icon) - icon_size) < std::abs(gdk_pixbuf_get_width(best) - icon_size)) {
            best = icon;
        }
    }
    GObjectPtr<GdkPixbuf> chosen;
    if (best != nullptr) {
        chosen = adopt(gdk_pixbuf_get_width(best) == icon_size && gdk_pixbuf_get_height(best) == icon_size
                           ? GDK_PIXBUF(g_object_ref(best))
                           : gdk_pixbuf_scale_simple(best, icon_size, icon_size, GDK_INTERP_HYPER));
    }
    g_list_free(icons);
    return chosen;
}

GObjectPtr<GdkPixbuf> decode_png(std::span<const unsigned char> png) {
    if (png.empty()) return {};
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return {};
    bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    return image != nullptr ? adopt(GDK_PIXBUF(g_object_ref(image))) : GObjectPtr<GdkPixbuf>{};
}

// A StatusNotifier host reads the icon from a file: it is written where the
// session's own runtime files live.
std::optional<std::string> write_icon(GdkPixbuf* image, const std::string& id) {
    GCharPtr folder(g_build_filename(g_get_user_runtime_dir(), "app.brenlo", nullptr));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) return std::nullopt;
    GCharPtr file(g_build_filename(folder.get(), (id + ".png").c_str(), nullptr));
    if (!gdk_pixbuf_save(image, file.get(), "png", nullptr, nullptr)) return std::nullopt;
    return std::string(file.get());
}

// Desktops with an XEmbed tray only (i3bar, tint2, older panels) show the
// indicator through its XEmbed fallback. Asking the X server is one quick
// round trip, unlike a D-Bus call that may wait for a silent service.
bool xembed_tray_runs() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
    return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

} // namespace

Tray::~Tray() {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (menu_ != nullptr) g_object_unref(menu_);
    if (window_menu_ != nullptr) g_object_unref(window_menu_);
}

GtkWidget* Tray::build(const std::vector<MenuEntry>& entries) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : entries) {
        GtkWidget* widget = nullptr;
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            widget = gtk_separator_menu_item_new();
            break;
        case MenuEntry::Kind::submenu:
            widget = gtk_menu_item_new_with_label(entry.label.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build(entry.entries));
            break;
        case MenuEntry::Kind::check_item:
            widget = gtk_check_menu_item_new_with_label(entry.label.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
            check_items_.emplace(entry.id, GTK_CHECK_MENU_ITEM(widget));
            break;
        case MenuEntry::Kind::item:
            widget = gtk_menu_item_new_with_label(entry.label.c_str());
            break;
        }
        if (!entry.id.empty()) {
            g_object_set_data_full(G_OBJECT(widget), "brenlo-id", g_strdup(entry.id.c_str()), g_free);
            items_.emplace(entry.id, GTK_MENU_ITEM(widget));
            g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    return menu;
}

void Tray::on_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    if (self->setting_mark_ || !self->chosen_) return;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "brenlo-id"));
    if (id != nullptr) self->chosen_(id);
}

Result<void> Tray::create(const TrayIcon& icon, Chosen chosen, Shown shown) {
    if (menu_ != nullptr) return Error{"the tray icon exists already"};
    GObjectPtr<GdkPixbuf> image = window_icon();
    if (!image) image = decode_png(icon.fallback_png);
    if (!image) return Error{"the built-in tray image cannot be decoded"};
    // Without a writable runtime folder the desktop's icon for the program stands in.
    icon_name_ = write_icon(image.get(), icon.id).value_or("app.brenlo");
    id_ = icon.id;
    tooltip_ = icon.tooltip;

    setting_mark_ = true; // the initial marks are not choices
    menu_ = build(icon.menu);
    g_object_ref_sink(menu_);
    window_menu_ = build(icon.menu);
    g_object_ref_sink(window_menu_);
    setting_mark_ = false;
    chosen_ = std::move(chosen);
    shown_ = std::move(shown);

    // Made without a tray host, the indicator falls back to an XEmbed icon
    // that nothing shows (and, on Wayland, GTK complains): it waits for a
    // watcher instead, also one that comes later (a shell extension
    // switched on while Brenlo runs).
    watch_ = g_bus_watch_name(
        G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, gpointer self) {
            static_cast<Tray*>(self)->watcher_changed(true);
        },
        +[](GDBusConnection*, const char*, gpointer self) { static_cast<Tray*>(self)->watcher_changed(false); }, this,
        nullptr);
    return {};
}

Result<void> Tray::make_indicator() {
    AppIndicator* indicator =
        app_indicator_new(id_.c_str(), icon_name_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return Error{"the tray icon cannot be made"};
    indicator_ = adopt(G_OBJECT(indicator));
    // The library offers no tooltip of its own; hosts show the title instead.
    app_indicator_set_title(indicator, tooltip_.c_str());
    app_indicator_set_icon_full(indicator, icon_name_.c_str(), tooltip_.c_str());
    // StatusNotifier hosts open an item's menu on either click; the icon has
    // no action of its own, so there is nothing else to set.
    app_indicator_set_menu(indicator, GTK_MENU(menu_));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

void Tray::watcher_changed(bool present) {
    bool show = present || xembed_tray_runs();
    // Once made, the indicator follows watchers that come and go by itself.
    if (show && !indicator_ && !make_indicator()) show = false;
    if (showing_ == show) return;
    showing_ = show;
    if (shown_) shown_(show);
}

bool Tray::set_checked(std::string_view id, bool checked) {
    auto [first, last] = check_items_.equal_range(id);
    if (first == last) return false;
    setting_mark_ = true;
    for (auto it = first; it != last; ++it) gtk_check_menu_item_set_active(it->second, checked);
    setting_mark_ = false;
    return true;
}

bool Tray::set_label(std::string_view id, const std::string& label) {
    auto [first, last] = items_.equal_range(id);
    if (first == last) return false;
    // The indicator passes the new label on to the tray host's copy of the menu.
    for (auto it = first; it != last; ++it) gtk_menu_item_set_label(it->second, label.c_str());
    return true;
}

} // namespace brenlo
