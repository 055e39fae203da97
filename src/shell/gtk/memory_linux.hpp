#pragma once
// What keeps the program small while it idles all day in the tray.

#include <webkit2/webkit2.h>

namespace brenlo {

// Runs every script, the page's and the bridge's, in JavaScriptCore's
// interpreter. Must come before anything starts WebKit or JavaScriptCore:
// both read their options once, and the web processes take them from this
// process's environment when they start.
void interpret_scripts();

// Gives the C heap's free pages back to the system once, a moment after
// the view's page has loaded (the last window's: the start is over then).
void return_free_memory_after_load(WebKitWebView* view);

} // namespace brenlo
