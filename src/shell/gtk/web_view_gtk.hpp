#pragma once
// The web views: one context whose single web process renders every window,
// each view's settings, the start script that tells its page where it runs,
// and what the page may do.
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/app_config.hpp"
#include "shell/gtk/gobject.hpp"

namespace brenlo {

// The one context, serving the page's scheme.
GObjectPtr<WebKitWebContext> make_web_context(const std::string& page_origin);

// What a page is told before its own script runs, as window.__BRENLO__.
struct PageStart {
    std::string label; // its window's
    // The keys of the application's shortcut, when the host said which: none
    // when no keys are bound to it.
    std::optional<std::optional<std::string>> shortcut_label;
    // How a transparent window's page paints it: "opaque" where the desktop
    // cannot show through (all of it), "cover" where the window covers the
    // screen (the panel in its place); empty as the style sheet has it.
    std::string surface;
    // The desktop or GTK draws the window's title bar: the page needs no
    // strip of its own to drag the window by.
    bool native_title_bar = false;
};

struct WebViewSetup {
    WebKitWebContext* context = nullptr;
    WebKitWebView* related = nullptr; // a view whose web process this one shares, if any
    std::string page_origin;
    bool automation = false; // driven by WebDriver
};

// A window's web view, not yet in a window. Its content manager carries the
// start script from here and the bridge from the caller.
WebKitWebView* make_web_view(const WebViewSetup& setup, WebKitUserContentManager* content, const PageStart& start);

// Replaces the start script: a page that starts from now on is told `start`.
void renew_start_script(WebKitWebView* view, const std::string& page_origin, const PageStart& start);

// An event for the pages, made once for every view: its name, and its
// payload as JSON text.
GVariantPtr event_arguments(const std::string& event, const std::string& payload_json);
// Hands an event to the view's page, which parses the payload only when
// something there listens for it.
void dispatch_event(WebKitWebView* view, GVariant* arguments);

} // namespace brenlo
