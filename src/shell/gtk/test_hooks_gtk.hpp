#pragma once
// What the end-to-end tests and the benchmarks drive and measure the program
// by: WebDriver under --automation, and lines on standard error once the first
// state is painted (BRENLO_READY_COMMAND), once a row holding a given text is
// painted (BRENLO_PAINT_PROBE) or once the keys reach the capture page
// (BRENLO_FOCUS_PROBE). A build with neither tests nor benchmarks, as a
// release is made, has none of them: test_hooks_none.cpp stands in.
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/gtk/window_gtk.hpp"

namespace brenlo {

// Whether this build lets WebDriver drive the windows, when started with
// --automation.
bool automation_built();

// Accepts WebDriver sessions on the context, each in a window of its own from
// which the tests switch to the application's.
void allow_automation(WebKitWebContext* context);

// For the start-up benchmark: a call of the main window's page to the command
// BRENLO_READY_COMMAND names gets a reply that, the first time it answers, says
// "brenlo-ready" once the page shows what it drew from the answer. Any other
// call keeps its reply.
Reply mark_ready_after(const std::string& command, WindowRecord& main_window, Reply reply);

// For the capture hand-off benchmark on Wayland, where no key grab tells when
// the keys start to flow: a window's focus request is marked, and again once
// its page holds the keyboard in a text field and two frames have been
// painted since.
void probe_focus(WebKitWebView* view, std::string_view label);

// For the capture hand-off benchmark on X11: marks when the keys held back
// during the hand-off begin to flow to the window.
void mark_keys_flowing();

} // namespace brenlo
