// The yardstick for bench/startup: the least a WebKitGTK program can be, one
// window with one web view showing a trivial page. It says "brenlo-ready" on
// standard error once that page has been painted, as the app does for its
// first state. Given a file, it shows that page instead.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void on_painted(GObject*, GAsyncResult*, gpointer) {
    std::fprintf(stderr, "brenlo-ready\n");
    std::fflush(stderr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_call_async_javascript_function(
        view, "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;", -1, nullptr,
        nullptr, nullptr, nullptr, on_painted, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 460, 640);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    if (argc > 1) {
        gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
        g_free(uri);
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>bare</title><p>Hello, world.</p>",
                                  "about:blank");
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
