#pragma once
// The tray icon: a StatusNotifierItem through libayatana-appindicator, which
// falls back to an XEmbed tray icon where no StatusNotifier host runs.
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

    Tray() = default;
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Gives the reason when the icon cannot be made.
    std::optional<std::string> create(const TrayIcon& icon, Chosen chosen);
    bool set_checked(std::string_view id, bool checked);
    bool set_label(std::string_view id, const std::string& label);

private:
    GtkWidget* build(const std::vector<MenuEntry>& entries);
    static void on_activate(GtkMenuItem* item, gpointer data);

    Chosen chosen_;
    GObjectPtr<GObject> indicator_;
    GtkWidget* menu_ = nullptr; // our reference, taken with ref_sink
    std::map<std::string, GtkCheckMenuItem*, std::less<>> check_items_;
    std::map<std::string, GtkMenuItem*, std::less<>> items_; // every entry with an id
    // Setting a mark activates a GTK check item; that is not a choice.
    bool setting_mark_ = false;
};

} // namespace brenlo
