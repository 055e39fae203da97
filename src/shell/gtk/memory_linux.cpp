#include "shell/gtk/memory_linux.hpp"

#include <malloc.h>

namespace brenlo {

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
    // Once, not on a timer: an idle program is woken for nothing.
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, 1,
        +[](gpointer) {
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

} // namespace

void interpret_scripts() {
    // The page's script is small and mostly waits for a person: compiled
    // code, the compilers' own code and the pools they write into cost the
    // web process and this one more memory (about 15 MiB together) than the
    // interpreter costs them in time. A setting already in the environment
    // is kept, so the JIT can still be turned on to compare.
    g_setenv("JSC_useJIT", "false", FALSE);
}

void return_free_memory_after_load(WebKitWebView* view) {
    // The start parses the store, the page and their answers; glibc keeps
    // what they freed at the top of its heap and in its arenas.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

} // namespace brenlo
