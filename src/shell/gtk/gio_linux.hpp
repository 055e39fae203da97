#pragma once
// What the launcher and the desktop program both do over GIO, with GIO alone,
// so that the launcher, which must never load GTK, shares it.
#include <gio/gio.h>

#include <string>

namespace brenlo {

// Where the desktop portal answers on the session bus.
inline constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

bool name_has_owner(GDBusConnection* bus, const std::string& name);

// Whether the X11 startup id is added here or by the parent class
// (GtkApplication adds it itself; a plain GApplication does not).
enum class StartupId { added_here, added_by_parent };

// A GApplication's add_platform_data for a remote start: the parent's own,
// then the start's activation tokens from the environment, under the keys the
// running program reads (XDG_ACTIVATION_TOKEN as "activation-token",
// DESKTOP_STARTUP_ID as GTK's "desktop-startup-id").
void add_activation_tokens(GApplication* application, GVariantBuilder* builder, StartupId startup_id);

} // namespace brenlo
