// The tray icon and its menu on libayatana-appindicator.
#include "shell/gtk/tray_linux.hpp"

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

} // namespace

Tray::~Tray() {
    if (menu_ != nullptr) g_object_unref(menu_);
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
            check_items_[entry.id] = GTK_CHECK_MENU_ITEM(widget);
            break;
        case MenuEntry::Kind::item:
            widget = gtk_menu_item_new_with_label(entry.label.c_str());
            break;
        }
        if (!entry.id.empty()) {
            g_object_set_data_full(G_OBJECT(widget), "brenlo-id", g_strdup(entry.id.c_str()), g_free);
            items_[entry.id] = GTK_MENU_ITEM(widget);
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

std::optional<std::string> Tray::create(const TrayIcon& icon, Chosen chosen) {
    if (indicator_) return "the tray icon exists already";
    GObjectPtr<GdkPixbuf> image = window_icon();
    if (!image) image = decode_png(icon.fallback_png);
    if (!image) return "the built-in tray image cannot be decoded";
    // Without a writable runtime folder the desktop's icon for the program stands in.
    std::string icon_name = write_icon(image.get(), icon.id).value_or("app.brenlo");

    setting_mark_ = true; // the initial marks are not choices
    menu_ = build(icon.menu);
    g_object_ref_sink(menu_);
    setting_mark_ = false;

    AppIndicator* indicator =
        app_indicator_new(icon.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return "the tray icon cannot be made";
    indicator_ = adopt(G_OBJECT(indicator));
    // The library offers no tooltip of its own; hosts show the title instead.
    app_indicator_set_title(indicator, icon.tooltip.c_str());
    app_indicator_set_icon_full(indicator, icon_name.c_str(), icon.tooltip.c_str());
    // StatusNotifier hosts open an item's menu on either click; the icon has
    // no action of its own, so there is nothing else to set.
    app_indicator_set_menu(indicator, GTK_MENU(menu_));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    chosen_ = std::move(chosen);
    return std::nullopt;
}

bool Tray::set_checked(std::string_view id, bool checked) {
    auto it = check_items_.find(id);
    if (it == check_items_.end()) return false;
    setting_mark_ = true;
    gtk_check_menu_item_set_active(it->second, checked);
    setting_mark_ = false;
    return true;
}

bool Tray::set_label(std::string_view id, const std::string& label) {
    auto it = items_.find(id);
    if (it == items_.end()) return false;
    // The indicator passes the new label on to the tray host's copy of the menu.
    gtk_menu_item_set_label(it->second, label.c_str());
    return true;
}

} // namespace brenlo
