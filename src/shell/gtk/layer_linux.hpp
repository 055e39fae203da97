#pragma once
// The floating panel where the compositor speaks the layer-shell protocol
// (KWin, the wlroots compositors): a surface on the overlay layer, above
// every window, that takes the keyboard while it is mapped and gives it back
// to the window it came from when unmapped. Elsewhere (X11, GNOME Shell) it
// stays an ordinary toplevel.
#include "shell/gtk/window_gtk.hpp"

namespace brenlo {

// Whether a floating panel can be a layer surface here.
bool panel_uses_layer();
// Makes the window, not yet realized, such a surface at its definition's size.
void become_layer(WindowRecord& record);
// Whether the window is such a surface.
bool is_layer(GtkWindow* window);
// Places the surface with its top left at that point (device pixels): its top
// as a margin from the top of the monitor holding the point, centred across
// whichever monitor the compositor shows it on.
void place_layer(GtkWindow* window, Point outer_top_left);

} // namespace brenlo
