#pragma once

namespace brenlo {

// Whether the desktop asks for more contrast: a high-contrast GTK theme, or
// GNOME's accessibility switch. The web view does not pass either on to the
// page's prefers-contrast, so the host tells the page itself.
bool desktop_prefers_more_contrast();

} // namespace brenlo
