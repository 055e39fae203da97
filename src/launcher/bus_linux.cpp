#include "launcher/bus.hpp"

#include "shell/gtk/gio_linux.hpp"

namespace brenlo {

namespace {

// A plain GApplication sends no token with a remote start; the running
// program reads them under these keys (GTK's own name for the X11 one).
void add_platform_data(GApplication* application, GVariantBuilder* builder) {
    add_activation_tokens(application, builder, StartupId::added_here);
}

GType forwarding_application_type() {
    static const GType type = [] {
        GTypeQuery query;
        g_type_query(G_TYPE_APPLICATION, &query);
        return g_type_register_static_simple(
            G_TYPE_APPLICATION, g_intern_static_string("BrenloForwardingApplication"), query.class_size,
            [](gpointer klass, gpointer) { G_APPLICATION_CLASS(klass)->add_platform_data = add_platform_data; },
            query.instance_size, nullptr, static_cast<GTypeFlags>(0));
    }();
    return type;
}

} // namespace

GObjectPtr<GDBusConnection> session_bus() { return adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)); }

bool wait_for_owner(GDBusConnection* bus, const std::string& name, std::chrono::milliseconds limit) {
    // Its own context, so nothing else this process runs is dispatched here.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct Watch {
        bool owned = false;
        bool timed_out = false;
    } watch;
    const guint watcher = g_bus_watch_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<Watch*>(data)->owned = true; },
        nullptr, &watch, nullptr);
    GSource* timeout = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timeout,
        [](gpointer data) {
            static_cast<Watch*>(data)->timed_out = true;
            return G_SOURCE_REMOVE;
        },
        &watch, nullptr);
    g_source_attach(timeout, context);
    while (!watch.owned && !watch.timed_out) g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_bus_unwatch_name(watcher);
    // The watch's last callbacks are dispatched in its context before it goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return watch.owned;
}

std::optional<int> forward_to_running(GDBusConnection* bus, const std::string& id, int argc, char** argv) {
    // Only asks: a launcher never takes the application's name, not even for
    // the moment a registration would hold it, since an app starting just then
    // would find the name taken, hand itself over to this short-lived process
    // and fail with it.
    if (bus == nullptr || !name_has_owner(bus, id)) return std::nullopt;
    auto application = adopt(G_APPLICATION(g_object_new(
        forwarding_application_type(), "application-id", id.c_str(), "flags",
        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_IS_LAUNCHER), nullptr)));
    // Fails when the running app has quit since.
    if (!g_application_register(application.get(), nullptr, nullptr)) return std::nullopt;
    return g_application_run(application.get(), argc, argv);
}

} // namespace brenlo
