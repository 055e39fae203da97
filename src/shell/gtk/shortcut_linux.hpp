#pragma once
// Global shortcuts on Linux: a key grab on X11, the desktop portal's
// GlobalShortcuts on Wayland.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace brenlo {

// The window a shortcut's handler brought forward, and its page: the keys
// typed right after the shortcut are meant for it.
struct KeyTarget {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

// Runs the shortcut hook; gives the window that should receive the keys that
// follow. The time is the key event's, for the focus request (0 when unknown);
// the token is the desktop's activation token for the press (empty when none).
using ShortcutFired =
    std::function<KeyTarget(const Shortcut&, ShortcutState, std::uint32_t time, const ActivationToken& token)>;

// The desktop tells which keys fire a shortcut, written as it shows them; again
// whenever the person changes them.
using ShortcutKeys = std::function<void(const Shortcut&, const std::string& label)>;

// The ways a shortcut's keys are written on Linux.
enum class KeySpelling {
    label,       // for a person: "Ctrl+Shift+Space"
    accelerator, // GTK's and GNOME's settings: "<Control><Shift>space"
    trigger,     // the desktop portal's preferred trigger: "CTRL+SHIFT+space"
};
std::string spell_shortcut(const Shortcut& shortcut, KeySpelling spelling);
// "Ctrl+Shift+Space"
std::string linux_shortcut_label(const Shortcut& shortcut);
// "Ctrl": one of the modifier flags as it is written here.
std::string linux_modifier_label(unsigned modifier);
// The modifier flags of GDK's mask; other modifiers in it are left out.
unsigned shortcut_modifiers(GdkModifierType mask);

class X11KeyGrab;
class PortalShortcuts;

class GlobalShortcuts {
public:
    GlobalShortcuts(std::string app_id, ShortcutFired fired, ShortcutKeys keys_changed);
    ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    void add(const Shortcut& shortcut, const std::string& description, ShortcutRegistered done);

private:
    std::string app_id_;
    ShortcutFired fired_;
    ShortcutKeys keys_changed_;
    std::unique_ptr<X11KeyGrab> x11_;
    std::unique_ptr<PortalShortcuts> portal_;
};

// Backends, one file each.
class X11KeyGrab {
public:
    explicit X11KeyGrab(ShortcutFired fired);
    ~X11KeyGrab();
    X11KeyGrab(const X11KeyGrab&) = delete;
    X11KeyGrab& operator=(const X11KeyGrab&) = delete;

    // Gives the reason when the X server refuses the grab.
    Status grab(const Shortcut& shortcut);
    static bool available();

    struct State;

private:
    std::unique_ptr<State> state_;
};

class PortalShortcuts {
public:
    PortalShortcuts(std::string app_id, ShortcutFired fired, ShortcutKeys keys_changed);
    ~PortalShortcuts();
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // Asynchronous: `done` runs from the event loop once the portal answered.
    void bind(const Shortcut& shortcut, const std::string& description, ShortcutRegistered done);

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace brenlo
