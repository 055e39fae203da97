#pragma once
// Activation tokens: a second start hands its own to the running program,
// which gives it to the desktop with the focus request it makes for that start.
#include <gtk/gtk.h>

#include "shell/shell.hpp"

namespace brenlo {

// An application whose remote starts carry XDG_ACTIVATION_TOKEN (Wayland
// launchers and compositors' own key bindings set it) as "activation-token"
// and DESKTOP_STARTUP_ID (X11) as "desktop-startup-id" in their platform data.
GtkApplication* new_gtk_application(const char* id, GApplicationFlags flags);

// The token a start's platform data carries, the Wayland one first.
ActivationToken activation_token_of(GVariant* platform_data);

// Makes the window's next focus request carry the token.
void use_activation_token(GtkWindow* window, const ActivationToken& token);

// Whether a focus request for a window that was already shown before it was
// asked to show would be refused: on Wayland
// a window that is already shown gets the focus only with a token (mutter and
// KWin mark it as wanting attention instead), while a window mapped anew
// takes it. GNOME 43 runs a custom shortcut's command without any token.
bool focus_needs_new_map(GtkWindow* window, const ActivationToken& token);

} // namespace brenlo
