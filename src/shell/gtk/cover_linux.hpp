#pragma once
// The floating panel on GNOME Shell's Wayland: mutter offers no layers, and
// neither keeps a window above the others nor lets a client place one. The panel's window then covers what the
// compositor leaves to a maximized window, the page draws the panel where it belongs, and only the panel takes the
// pointer: clicks elsewhere reach the windows below.
#include "shell/gtk/window_gtk.hpp"

namespace brenlo {

// Whether a floating panel must cover the screen to be placed: on GNOME
// Shell's Wayland.
bool panel_needs_cover();
// Makes the window, not yet shown, such a cover.
void become_cover(WindowRecord& record);

} // namespace brenlo
