#pragma once
// The one way onto the main thread, where everything that touches GTK runs:
// the default main context's loop.
#include <functional>
#include <utility>

#include <glib.h>

namespace brenlo {

inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs the task on the main thread later; safe from any thread.
inline void post_to_main(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs the task now when called on the main thread, else later there.
inline void run_on_main(std::function<void()> task) {
    if (on_main_thread()) {
        task();
    } else {
        post_to_main(std::move(task));
    }
}

} // namespace brenlo
