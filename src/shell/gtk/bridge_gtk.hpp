#pragma once
// The bridge: a page's calls come in as script messages with a reply, are
// decoded and handed on, and their answers go back to the page from the main
// thread.
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "base/page_message.hpp"
#include "shell/gtk/window_gtk.hpp"

namespace brenlo {

// A call from the page of a window, with the reply that answers it, exactly
// once, now or later, from any thread.
using PageCall = std::function<void(WindowRecord& record, const PageMessage& message, Reply reply)>;

// Takes the calls of the pages the content manager serves in the record's
// view. Calls from elsewhere than the application's own pages, and those that
// do not decode, are answered here with an error. The handler must outlive
// the content manager.
void connect_bridge(WebKitUserContentManager* content, WindowRecord& record, const std::string& page_origin,
                    const PageCall& handler);

} // namespace brenlo
