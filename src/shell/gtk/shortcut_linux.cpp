// Picks the desktop's way of offering global shortcuts.
#include "shell/gtk/shortcut_linux.hpp"

#include <gdk/gdkwayland.h>

namespace brenlo {

namespace {

// The four modifiers, in the order every spelling lists them.
struct Modifier {
    // Tested as a bit of Shortcut::modifiers, so each row needs a bit of its own.
    unsigned flag;
    GdkModifierType mask;
    const char* label;       // as the pages and menus show it
    const char* accelerator; // GTK's and GNOME's settings
    const char* trigger;     // the desktop portal's
};

// The spellings, the single labels and the mask translation all read this table; a modifier
// without a row here would silently drop out of each of them.
constexpr Modifier modifiers[] = {
    {Shortcut::primary, GDK_CONTROL_MASK, "Ctrl", "<Control>", "CTRL+"},
    {Shortcut::alt, GDK_MOD1_MASK, "Alt", "<Alt>", "ALT+"},
    {Shortcut::shift, GDK_SHIFT_MASK, "Shift", "<Shift>", "SHIFT+"},
    {Shortcut::super, GDK_SUPER_MASK, "Super", "<Super>", "LOGO+"},
};

} // namespace

// Primary and shift with the key "space" give "Ctrl+Shift+Space" as a label,
// "<Control><Shift>space" as an accelerator and "CTRL+SHIFT+space" as a trigger.
std::string spell_shortcut(const Shortcut& shortcut, KeySpelling spelling) {
    std::string text;
    for (const Modifier& modifier : modifiers) {
        if (!(shortcut.modifiers & modifier.flag)) continue;
        if (spelling == KeySpelling::label) text += std::string(modifier.label) + "+";
        if (spelling == KeySpelling::accelerator) text += modifier.accelerator;
        if (spelling == KeySpelling::trigger) text += modifier.trigger;
    }
    std::string key = shortcut.key;
    // Only the label changes the key, and only its first letter; the check keeps an empty key from
    // being indexed.
    if (spelling == KeySpelling::label && !key.empty()) key[0] = static_cast<char>(g_ascii_toupper(key[0]));
    return text + key;
}

std::string linux_shortcut_label(const Shortcut& shortcut) { return spell_shortcut(shortcut, KeySpelling::label); }

std::string linux_modifier_label(unsigned modifier) {
    for (const Modifier& each : modifiers) {
        // Compares the whole value, so a combination of two modifiers gets an empty label.
        if (each.flag == modifier) return each.label;
    }
    return {};
}

// Bits without a row in the table, such as Caps Lock, are left out of the result.
unsigned shortcut_modifiers(GdkModifierType mask) {
    unsigned flags = 0;
    for (const Modifier& modifier : modifiers) {
        if (mask & modifier.mask) flags |= modifier.flag;
    }
    return flags;
}

// Only stores the arguments; a backend is made by the first add that needs it and serves the later
// ones.
GlobalShortcuts::GlobalShortcuts(std::string app_id, ShortcutFired fired, ShortcutKeys keys_changed)
    : app_id_(std::move(app_id)), fired_(std::move(fired)), keys_changed_(std::move(keys_changed)) {}

GlobalShortcuts::~GlobalShortcuts() = default;

// On X11, and where nothing is offered, done is called before this returns; the portal is handed
// done instead.
void GlobalShortcuts::add(const Shortcut& shortcut, const std::string& description, ShortcutRegistered done) {
    // Lets the tests drive the portal on an X display, against a stand-in portal.
    const bool portal_asked = g_strcmp0(g_getenv("BRENLO_SHORTCUT_BACKEND"), "portal") == 0;
    if (X11KeyGrab::available() && !portal_asked) {
        if (!x11_) x11_ = std::make_unique<X11KeyGrab>(fired_);
        done(x11_->grab(shortcut));
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    // Asking for the portal by the environment variable skips the display check as well as the X11
    // grab.
    if (portal_asked || (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display))) {
        if (!portal_) portal_ = std::make_unique<PortalShortcuts>(app_id_, fired_, keys_changed_);
        portal_->bind(shortcut, description, std::move(done));
        return;
    }
    done(Error{"this desktop offers no global shortcuts"});
}

} // namespace brenlo
