#include "shell/gtk/test_hooks_gtk.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_thread_gtk.hpp"

namespace brenlo {

namespace {

// A WebDriver session opens a browsing context of its own; the tests then
// switch to the application's windows.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer context) {
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", TRUE, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "WebDriver");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* closing, gpointer) {
                         gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(closing)));
                     }),
                     nullptr);
    gtk_widget_show_all(window);
    return view;
}

void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer) {
    std::unique_ptr<WebKitApplicationInfo, FreeWith<webkit_application_info_unref>> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "brenlo");
    webkit_application_info_set_version(info.get(), 0, 1, 0);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), context);
}

bool ready_signalled = false;

// For the Box benchmark: once the first state is shown, the main window's page
// watches for a node holding BRENLO_PAINT_PROBE's text to be added (the row a
// command line call stashed), and "brenlo-painted" is said once two animation
// frames have passed since. Only added nodes are looked at, so the watch costs
// the same whatever the page already shows.
void watch_for_painted_text(WindowRecord& main_window) {
    const char* probe = std::getenv("BRENLO_PAINT_PROBE");
    if (probe == nullptr || *probe == '\0' || main_window.view == nullptr) return;
    const char* body = "await new Promise((resolve) => {"
                       "  const holds = (node) => (node.textContent || '').includes(probe);"
                       "  const watch = new MutationObserver((records) => {"
                       "    for (const record of records) {"
                       "      const nodes = record.type === 'characterData' ? [record.target] : record.addedNodes;"
                       "      if (![...nodes].some(holds)) continue;"
                       "      watch.disconnect();"
                       "      requestAnimationFrame(() => requestAnimationFrame(resolve));"
                       "      return;"
                       "    }"
                       "  });"
                       "  watch.observe(document, { childList: true, characterData: true, subtree: true });"
                       "});"
                       "return 1;";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "probe", g_variant_new_string(probe));
    webkit_web_view_call_async_javascript_function(
        main_window.view, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer) {
            (void)std::fprintf(stderr, "brenlo-painted\n");
            (void)std::fflush(stderr);
        },
        nullptr);
}

// The answer to the benchmark's command can come while the page is still
// being read, so the page's root must hold what was drawn from it; then two
// animation frames pass.
void signal_ready_after_paint(WindowRecord& main_window) {
    ready_signalled = true;
    if (main_window.view == nullptr) return;
    const char* body = "await new Promise((resolve) => {"
                       "  const drawn = () => document.querySelector('#root > *') !== null;"
                       "  const painted = () => requestAnimationFrame(() => requestAnimationFrame(resolve));"
                       "  if (drawn()) return painted();"
                       "  const watch = new MutationObserver(() => {"
                       "    if (drawn()) { watch.disconnect(); painted(); }"
                       "  });"
                       "  watch.observe(document, { childList: true, subtree: true });"
                       "});"
                       "return 1;";
    webkit_web_view_call_async_javascript_function(
        main_window.view, body, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject*, GAsyncResult*, gpointer record) {
            (void)std::fprintf(stderr, "brenlo-ready\n");
            (void)std::fflush(stderr);
            watch_for_painted_text(*static_cast<WindowRecord*>(record));
        },
        &main_window);
}

} // namespace

bool automation_built() { return true; }

void allow_automation(WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

Reply mark_ready_after(const std::string& command, WindowRecord& main_window, Reply reply) {
    static const char* ready_command = std::getenv("BRENLO_READY_COMMAND");
    if (ready_command == nullptr || command != ready_command) return reply;
    return [&main_window, reply = std::move(reply)](Answer answer) {
        run_on_main([&main_window, reply, answer = std::move(answer)] {
            reply(answer);
            if (!ready_signalled) signal_ready_after_paint(main_window);
        });
    };
}

} // namespace brenlo
