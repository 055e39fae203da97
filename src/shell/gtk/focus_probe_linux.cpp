// The focus marks of the test hooks (test_hooks_gtk.hpp).
#include "shell/gtk/test_hooks_gtk.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

// Listens for focus events rather than polling: timers of a page that was
// hidden a moment ago may still be throttled.
constexpr const char* probe_script = R"(
const ready = () => document.hasFocus() && document.activeElement !== null &&
                    document.activeElement.tagName === 'INPUT';
const focused = await new Promise((resolve) => {
  let timer = 0;
  const check = () => {
    if (!ready()) return;
    stop();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)));
  };
  const stop = () => {
    window.removeEventListener('focus', check, true);
    window.removeEventListener('focusin', check, true);
    clearTimeout(timer);
  };
  window.addEventListener('focus', check, true);
  window.addEventListener('focusin', check, true);
  timer = setTimeout(() => { stop(); resolve(false); }, 15000);
  check();
});
return focused;
)";

bool probe_wanted() {
    // Read once, so a later change to the environment has no effect. Being set is enough, even to
    // an empty value.
    static const bool wanted = std::getenv("BRENLO_FOCUS_PROBE") != nullptr;
    return wanted;
}

// Carries the label to on_probed, which takes ownership and deletes it.
struct Probe {
    std::string label;
};

void on_probed(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
    // Taken on entry, so unpacking the result and printing do not add to the measured time. It
    // does include the two animation frames the script waits for after focus arrives.
    const long long now = static_cast<long long>(g_get_monotonic_time());
    GError* error = nullptr;
    auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
    GErrorPtr failure(error);
    // A script that failed gives no value and is reported as "none", just like one that gave up
    // after its 15 seconds.
    const bool focused = value && jsc_value_to_boolean(value.get());
    (void)std::fprintf(stderr, "brenlo-focused %s %lld %s\n", probe->label.c_str(), now, focused ? "field" : "none");
    (void)std::fflush(stderr);
}

} // namespace

void probe_focus(WebKitWebView* view, std::string_view label) {
    if (!probe_wanted() || view == nullptr) return;
    (void)std::fprintf(stderr, "brenlo-focus-requested %.*s %lld\n", static_cast<int>(label.size()), label.data(),
                       static_cast<long long>(g_get_monotonic_time()));
    // The script uses await and return at its top level, so it has to run as the body of an async
    // function. The label is copied because the view it came in may be gone when the answer
    // arrives.
    webkit_web_view_call_async_javascript_function(view, probe_script, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_probed, new Probe{std::string(label)});
}

void mark_keys_flowing() {
    // Uses the same monotonic clock as the other marks, so the times can be subtracted from one
    // another.
    if (!probe_wanted()) return;
    (void)std::fprintf(stderr, "brenlo-keys-to-capture %lld\n", static_cast<long long>(g_get_monotonic_time()));
    (void)std::fflush(stderr);
}

} // namespace brenlo
