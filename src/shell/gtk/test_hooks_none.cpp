// A build without tests and benchmarks: no WebDriver, and nothing measured.
#include "shell/gtk/test_hooks_gtk.hpp"

namespace brenlo {

bool automation_built() { return false; }

void allow_automation(WebKitWebContext*) {}

Reply mark_ready_after(const std::string&, WindowRecord&, Reply reply) { return reply; }

void probe_focus(WebKitWebView*, std::string_view) {}

void mark_keys_flowing() {}

} // namespace brenlo
