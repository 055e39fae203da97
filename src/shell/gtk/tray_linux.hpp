#pragma once
// The tray icon: a StatusNotifierItem through libayatana-appindicator, made
// only once a tray host runs (a StatusNotifierWatcher on the session bus, or
// an XEmbed tray on X11). Where none runs the same menu is offered for a
// window's title bar.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "shell/gtk/gobject.hpp"
#include "shell/shell.hpp"

namespace brenlo {

class Tray {
public:
    using Chosen = std::function<void(const std::string& id)>;
    // Whether the icon shows: once the bus has answered, then on each change.
    using Shown = std::function<void(bool shown)>;

    Tray() = default;
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Gives the reason when the icon cannot be made. It shows once a tray
    // host is found; looking for one never blocks.
    Status create(const TrayIcon& icon, Chosen chosen, Shown shown);
    bool set_checked(std::string_view id, bool checked);
    bool set_label(std::string_view id, const std::string& label);
    // The second copy of the menu, for a window's menu button.
    GtkMenu* window_menu() const { return GTK_MENU(window_menu_); }

private:
    GtkWidget* build(const std::vector<MenuEntry>& entries);
    Status make_indicator();
    void watcher_changed(bool present);
    static void on_activate(GtkMenuItem* item, gpointer data);

    Chosen chosen_;
    Shown shown_;
    std::string id_;
    std::string tooltip_;
    std::string icon_name_;
    GObjectPtr<GObject> indicator_;
    guint watch_ = 0;
    std::optional<bool> showing_;
    // Our references, taken with ref_sink: the tray's menu and the window's.
    GtkWidget* menu_ = nullptr;
    GtkWidget* window_menu_ = nullptr;
    std::multimap<std::string, GtkCheckMenuItem*, std::less<>> check_items_;
    std::multimap<std::string, GtkMenuItem*, std::less<>> items_; // every entry with an id
    // Setting a mark activates a GTK check item; that is not a choice.
    bool setting_mark_ = false;
};

} // namespace brenlo
