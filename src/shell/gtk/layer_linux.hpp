#pragma once
// The floating panel as a layer of the desktop, where the compositor speaks
// the layer-shell protocol (KWin, the wlroots compositors): the one way a
// Wayland client may say where its window goes and that it floats above the
// others. Elsewhere (X11, GNOME Shell) nothing here applies.
#include <gtk/gtk.h>

#include "shell/shell.hpp"

namespace brenlo {

// Makes the not yet realized window a layer above the other windows, centred
// at the top of the monitor the compositor picks (the one in use); false
// where the compositor has no layer shell.
bool become_layer(GtkWindow* window);
bool is_layer(GtkWindow* window);
// Its top edge at this point's height on the monitor that holds the point,
// in physical pixels; centred across that monitor by the compositor.
void place_layer(GtkWindow* window, Point outer_top_left);
// The layer takes the keyboard when it is next mapped, or at once when it is
// shown, and lets the person click away from it once it has had it.
void layer_take_keyboard(GtkWindow* window);

} // namespace brenlo
