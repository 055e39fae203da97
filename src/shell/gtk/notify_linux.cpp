#include "shell/gtk/notify_linux.hpp"

#include <libnotify/notify.h>

#include <memory>

#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

struct Notice {
    std::string title;
    std::string body;
};

// libnotify asks the service with blocking D-Bus calls. A service that owns
// its name but never answers holds each call for D-Bus's 25 s reply time-out,
// so notices are shown by one thread of their own, one after the other, and
// the main loop never waits for the service.
void show_notice(gpointer data, gpointer) {
    std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
    // The service's signals about shown notices come to the context that was
    // this thread's when libnotify made its proxy; they are handled here, not
    // on the main thread while this thread drops the notice they name.
    static GMainContext* own_context = [] {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        return context;
    }();

    auto notification = adopt(notify_notification_new(notice->title.c_str(), notice->body.c_str(), nullptr));
    notify_notification_set_hint(notification.get(), "suppress-sound", g_variant_new_boolean(TRUE));
    notify_notification_show(notification.get(), nullptr); // a failure shows nothing, as it should
    notification.reset();
    while (g_main_context_iteration(own_context, FALSE)) {
    }
}

GThreadPool* notice_thread() {
    static GThreadPool* pool = g_thread_pool_new(show_notice, nullptr, 1, TRUE, nullptr);
    return pool;
}

} // namespace

void prepare_notifications(const std::string& app_name) {
    if (!notify_is_initted()) notify_init(app_name.c_str());
}

void post_notification(const std::string& app_name, const std::string& title, const std::string& body) {
    prepare_notifications(app_name);
    if (!notify_is_initted() || notice_thread() == nullptr) return;
    g_thread_pool_push(notice_thread(), new Notice{title, body}, nullptr);
}

} // namespace brenlo
