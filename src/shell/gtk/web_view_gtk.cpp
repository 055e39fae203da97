#include "shell/gtk/web_view_gtk.hpp"

#include <memory>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "shell/gtk/contrast_linux.hpp"
#include "shell/gtk/page_scheme_gtk.hpp"
#include "shell/gtk/shortcut_linux.hpp"

namespace brenlo {

namespace {

// The family of the desktop's interface font, the face the page's system-ui
// stands for.
std::string interface_font_family() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return {};
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    GCharPtr font_name(name);
    if (!font_name) return {};
    std::unique_ptr<PangoFontDescription, FreeWith<pango_font_description_free>> description(
        pango_font_description_from_string(font_name.get()));
    const char* family = pango_font_description_get_family(description.get());
    return family != nullptr ? family : "";
}

std::string start_script(const PageStart& start) {
    nlohmann::ordered_json info = {{"label", start.label}};
    if (start.shortcut_label) {
        info["shortcutLabel"] = *start.shortcut_label ? nlohmann::ordered_json(**start.shortcut_label) : nullptr;
    }
    info["modKey"] = linux_modifier_label(Shortcut::primary);
    info["platform"] = "linux";
    if (std::string family = interface_font_family(); !family.empty()) info["fontFamily"] = family;
    if (desktop_prefers_more_contrast()) info["contrast"] = "more";
    if (!start.surface.empty()) info["surface"] = start.surface;
    if (start.native_title_bar) info["titleBar"] = "native";
    return "(function () {\n"
           "  if (location.protocol !== '" +
           std::string(page_scheme) +
           ":') return;\n"
           "  window.__BRENLO__ = Object.freeze(" +
           info.dump() +
           ");\n"
           // Until the page's script takes over, which events came is kept,
           // so that the page can ask again for a state it missed.
           "  var missed = function (event) {\n"
           "    (window.__brenlo_missed = window.__brenlo_missed || {})[event] = true;\n"
           "  };\n"
           "  if (typeof window.__brenlo_dispatch !== 'function') window.__brenlo_dispatch = missed;\n"
           "  if (typeof window.__brenlo_dispatch_text !== 'function') window.__brenlo_dispatch_text = missed;\n"
           "})();\n";
}

void add_start_script(WebKitUserContentManager* content, const std::string& page_origin, const PageStart& start) {
    const std::string script = start_script(start);
    const std::string allowed = page_origin + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>> user_script(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content, user_script.get());
}

} // namespace

void renew_start_script(WebKitWebView* view, const std::string& page_origin, const PageStart& start) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_remove_all_scripts(content);
    add_start_script(content, page_origin, start);
}

namespace {

GObjectPtr<WebKitSettings> make_settings(bool automation) {
    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
    // Both windows are painted without the GPU compositor. The floating
    // panel first: a view first shown in compositing mode sets up its GL
    // context and compositor then, which made the first capture after start
    // take a second or more to appear; painted in software, it is ready as
    // fast on its first opening as on the later ones. The main window too:
    // with either view composited, the web process they share keeps its GL
    // compositor (about 60 MiB on a composited desktop), and a window this
    // small paints as fast without it.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

// The page stays on its own origin and in its own window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const std::string& page_origin = *static_cast<std::string*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!is_page_uri(page_origin, uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Only text fields keep their menu (cut, copy, paste); elsewhere the
// browser's back, forward and reload have no place in an application.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
    return FALSE;
}

} // namespace

GObjectPtr<WebKitWebContext> make_web_context(const std::string& page_origin) {
    auto context = adopt(webkit_web_context_new());
    // Both windows show one small page that never navigates: no page or
    // memory cache is worth its memory.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    serve_page_scheme(context.get(), page_origin);
    return context;
}

WebKitWebView* make_web_view(const WebViewSetup& setup, WebKitUserContentManager* content, const PageStart& start) {
    add_start_script(content, setup.page_origin, start);
    auto settings = make_settings(setup.automation);
    // Later views share the first one's web process: one renderer for both
    // windows.
    GtkWidget* view = nullptr;
    if (setup.related != nullptr) {
        view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", setup.related, "user-content-manager",
                                       content, "settings", settings.get(), "is-controlled-by-automation",
                                       setup.automation, nullptr));
    } else {
        view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context, "user-content-manager",
                                       content, "settings", settings.get(), "is-controlled-by-automation",
                                       setup.automation, nullptr));
    }
    g_signal_connect_data(
        view, "decide-policy", G_CALLBACK(on_decide_policy), new std::string(setup.page_origin),
        +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    return WEBKIT_WEB_VIEW(view);
}

GVariantPtr event_arguments(const std::string& event, const std::string& payload_json) {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, "event", g_variant_new_string(event.c_str()));
    // Taken as the page's JavaScript string as it is: unlike a script that
    // spells the payload out, nothing has to parse it as code, and a window
    // that shows no state (the capture panel) never parses it at all.
    g_variant_dict_insert_value(&dict, "payload", g_variant_new_string(payload_json.c_str()));
    return GVariantPtr(g_variant_ref_sink(g_variant_dict_end(&dict)));
}

void dispatch_event(WebKitWebView* view, GVariant* arguments) {
    static constexpr const char* body =
        "if (typeof window.__brenlo_dispatch_text === 'function') window.__brenlo_dispatch_text(event, payload);";
    webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

} // namespace brenlo
