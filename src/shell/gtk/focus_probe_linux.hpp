#pragma once
// For the capture hand-off benchmark on Wayland, where no key grab tells when
// the keys start to flow: with BRENLO_FOCUS_PROBE set, a window's focus
// request is followed by a line on standard error once its page holds the
// keyboard in a text field and two frames have been painted since. The
// request itself is marked too.
#include <string_view>

#include <webkit2/webkit2.h>

namespace brenlo {

void probe_focus(WebKitWebView* view, std::string_view label);

} // namespace brenlo
