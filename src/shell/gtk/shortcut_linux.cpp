// Picks the desktop's way of offering global shortcuts.
#include "shell/gtk/shortcut_linux.hpp"

#include <gdk/gdkwayland.h>

namespace brenlo {

std::string linux_modifier_label(unsigned modifier) {
    switch (modifier) {
    case Shortcut::primary:
        return "Ctrl";
    case Shortcut::alt:
        return "Alt";
    case Shortcut::shift:
        return "Shift";
    case Shortcut::super:
        return "Super";
    default:
        return {};
    }
}

std::string linux_shortcut_label(const Shortcut& shortcut) {
    std::string label;
    for (unsigned modifier : {Shortcut::primary, Shortcut::alt, Shortcut::shift, Shortcut::super}) {
        if (shortcut.modifiers & modifier) label += linux_modifier_label(modifier) + "+";
    }
    std::string key = shortcut.key;
    if (!key.empty()) key[0] = static_cast<char>(g_ascii_toupper(key[0]));
    return label + key;
}

GlobalShortcuts::GlobalShortcuts(std::string app_id, ShortcutFired fired, ShortcutKeys keys_changed)
    : app_id_(std::move(app_id)), fired_(std::move(fired)), keys_changed_(std::move(keys_changed)) {}

GlobalShortcuts::~GlobalShortcuts() = default;

void GlobalShortcuts::add(const Shortcut& shortcut, const std::string& description, ShortcutRegistered done) {
    // Lets the tests drive the portal on an X display, against a stand-in portal.
    const bool portal_asked = g_strcmp0(g_getenv("BRENLO_SHORTCUT_BACKEND"), "portal") == 0;
    if (X11KeyGrab::available() && !portal_asked) {
        if (!x11_) x11_ = std::make_unique<X11KeyGrab>(fired_);
        done(x11_->grab(shortcut));
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (portal_asked || (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display))) {
        if (!portal_) portal_ = std::make_unique<PortalShortcuts>(app_id_, fired_, keys_changed_);
        portal_->bind(shortcut, description, std::move(done));
        return;
    }
    done(Error{"this desktop offers no global shortcuts"});
}

} // namespace brenlo
