#pragma once
// The desktop's answers about applications by process id, and the
// application icon. On X11 they speak EWMH with the window manager; where
// the desktop gives no such answer (Wayland) they give -1 or do nothing.
#include <cstdint>

#include <gdk/gdk.h>

namespace brenlo {

void tuvio_set_dock_icon(const unsigned char* bytes, std::int32_t length);
std::int32_t tuvio_frontmost_pid();
void tuvio_activate_pid(std::int32_t pid);

// A timestamp the window manager accepts for a focus request made without a
// user event at hand.
std::uint32_t native_focus_time(GdkWindow* window);

} // namespace brenlo
