// The shell on GTK 3 and WebKitGTK: one GtkApplication, one web context whose
// single web process renders every window, the page's assets over brenlo://,
// and the bridge between the page and the host.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/gtk/activation_linux.hpp"
#include "shell/gtk/contrast_linux.hpp"
#include "shell/gtk/focus_probe_linux.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/native.hpp"
#include "shell/gtk/notify_linux.hpp"
#include "shell/gtk/shortcut_linux.hpp"
#include "shell/gtk/tray_linux.hpp"
#include "shell/shell.hpp"

namespace brenlo {

namespace {

constexpr const char* page_scheme = "brenlo";
constexpr const char* bridge_name = "brenlo";
// The capture panel's own surface, painted behind the page where no
// compositor can show the desktop through a transparent window.
constexpr GdkRGBA opaque_panel = {1.0, 0.992, 0.973, 1.0}; // #fffdf8

class GtkShell;

struct WindowRecord {
    GtkShell* shell = nullptr;
    WindowDefinition definition;
    GtkWindow* window = nullptr; // owned by GTK as a toplevel; null once destroyed
    WebKitWebView* view = nullptr;
    std::function<bool()> close_handler;
    bool loaded = false;       // its page has been asked for
    bool shown_before = false; // already shown when last asked to show
};

// A page's call waiting for its answer, which may come later from another
// thread's work.
struct PendingReply {
    PendingReply(WebKitScriptMessageReply* message_reply, JSCContext* js_context)
        : reply(webkit_script_message_reply_ref(message_reply)), context(JSC_CONTEXT(g_object_ref(js_context))) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
};

// The family of the desktop's interface font, the face the page's system-ui
// stands for.
std::string interface_font_family() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return {};
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    GCharPtr font_name(name);
    if (!font_name) return {};
    std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> description(
        pango_font_description_from_string(font_name.get()), pango_font_description_free);
    const char* family = pango_font_description_get_family(description.get());
    return family != nullptr ? family : "";
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

class GtkShell final : public Shell {
public:
    GtkShell(const AppConfig& config, ShellHooks hooks, bool automation)
        : config_(config), hooks_(std::move(hooks)), automation_(automation) {
        if (const char* command = std::getenv("BRENLO_READY_COMMAND"); command != nullptr) {
            ready_command_ = command;
        }
    }

    ~GtkShell() override {
        if (prepared_ && prepared_->view != nullptr) gtk_widget_destroy(GTK_WIDGET(prepared_->view));
        for (auto& record : windows_) {
            if (record->window != nullptr) gtk_widget_destroy(GTK_WIDGET(record->window));
        }
    }

    int run(int argc, char** argv) {
        app_ = adopt(new_gtk_application(config_.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
        g_signal_connect(app_.get(), "startup", G_CALLBACK(on_startup), this);
        g_signal_connect(app_.get(), "command-line", G_CALLBACK(on_command_line), this);
        // The web process takes longer to start than anything else here, so
        // the first window's page is set loading before the application
        // registers on the session bus, unless a running instance will take
        // over this start.
        if (!another_instance_runs() && gtk_init_check(nullptr, nullptr)) prepare_first_view();
        int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
        return exit_code_.value_or(status);
    }

    // --- Shell ---

    bool window_exists(std::string_view label) override { return find(label) != nullptr; }

    bool show_window(std::string_view label) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return false;
        load_page(*record);
        record->shown_before = gtk_widget_get_visible(GTK_WIDGET(record->window));
        gtk_widget_show(GTK_WIDGET(record->window));
        return true;
    }

    bool hide_window(std::string_view label) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return false;
        gtk_widget_hide(GTK_WIDGET(record->window));
        return true;
    }

    bool unminimize_window(std::string_view label) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return false;
        gtk_window_deiconify(record->window);
        return true;
    }

    bool focus_window(std::string_view label, const ActivationToken& token) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return false;
        use_activation_token(record->window, token);
        // The floating panel is placed again on every opening anyway, so it
        // may be mapped anew where that is the only way to the focus.
        if (record->definition.always_on_top && record->shown_before && focus_needs_new_map(record->window, token)) {
            gtk_widget_hide(GTK_WIDGET(record->window));
            gtk_widget_show(GTK_WIDGET(record->window));
        }
        // A focus request without a user event's time is refused by window
        // managers that prevent focus stealing; the server's own time passes.
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record->window));
        std::uint32_t time = event_time_ != 0 ? event_time_ : native_focus_time(gdk_window);
        gtk_window_present_with_time(record->window, time);
        gtk_widget_grab_focus(GTK_WIDGET(record->view));
        focused_ = record;
        probe_focus(record->view, label);
        return true;
    }

    bool move_window(std::string_view label, Point outer_top_left) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return false;
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(record->window));
        gtk_window_move(record->window, outer_top_left.x / scale, outer_top_left.y / scale);
        return true;
    }

    std::optional<int> outer_width(std::string_view label) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return std::nullopt;
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(record->window));
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record->window));
        if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(record->window))) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk_window, &frame);
            return frame.width * scale;
        }
        int width = 0;
        gtk_window_get_size(record->window, &width, nullptr);
        return width * scale;
    }

    std::optional<MonitorArea> current_monitor(std::string_view label) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return std::nullopt;
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record->window));
        if (gdk_window == nullptr) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
        return area_of(monitor);
    }

    std::optional<MonitorArea> primary_monitor() override {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return std::nullopt;
        return area_of(gdk_display_get_primary_monitor(display));
    }

    bool on_close_requested(std::string_view label, std::function<bool()> handler) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return false;
        record->close_handler = std::move(handler);
        return true;
    }

    bool start_dragging(std::string_view label) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return false;
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(record->window));
        if (gdk_window == nullptr) return false;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
        if (pointer == nullptr) return false;
        // The page asks after its mousedown has travelled through the web
        // process; if the button is already up there is nothing to drag.
        GdkModifierType mask{};
        gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
        if ((mask & GDK_BUTTON1_MASK) == 0) return false;
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(record->window, 1, x, y, GDK_CURRENT_TIME);
        return true;
    }

    void emit(const std::string& event, const JsonText& payload) override {
        if (!on_main_thread()) {
            post_main([this, event, payload] { emit(event, payload); });
            return;
        }
        const std::string script = "window.__brenlo_dispatch && window.__brenlo_dispatch(" +
                                   nlohmann::json(event).dump() + ", " + payload.text + ");";
        for (auto& record : windows_) {
            if (record->window == nullptr || !is_page_uri(webkit_web_view_get_uri(record->view))) {
                continue;
            }
            webkit_web_view_evaluate_javascript(record->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }

    void post_main(std::function<void()> task) override {
        g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), delete_posted);
    }

    void exit(int code) override {
        exit_code_ = code;
        g_application_quit(G_APPLICATION(app_.get()));
    }

    void prepare_notifier() override { prepare_notifications(config_.product_name); }

    void notify(const std::string& title, const std::string& body) override {
        post_notification(config_.product_name, title, body);
    }

    std::int32_t frontmost_pid() override { return tuvio_frontmost_pid(); }
    void activate_pid(std::int32_t pid) override { tuvio_activate_pid(pid); }
    std::int32_t own_pid() override { return static_cast<std::int32_t>(getpid()); }

    void set_dock_icon(std::span<const unsigned char> png) override {
        tuvio_set_dock_icon(png.data(), static_cast<std::int32_t>(png.size()));
    }

    std::string shortcut_label(const Shortcut& shortcut) override { return linux_shortcut_label(shortcut); }

    void register_shortcut(const Shortcut& shortcut, const std::string& description, ShortcutRegistered done) override {
        if (!shortcuts_) {
            shortcuts_ = std::make_unique<GlobalShortcuts>(
                config_.identifier,
                [this](const Shortcut& fired, ShortcutState state, std::uint32_t time, const ActivationToken& token) {
                    return on_shortcut(fired, state, time, token);
                },
                [this](const Shortcut& bound, const std::string& label) {
                    if (hooks_.shortcut_keys) hooks_.shortcut_keys(*this, bound, label);
                });
        }
        shortcuts_->add(shortcut, description, std::move(done));
    }

    std::optional<std::string> create_tray(const TrayIcon& icon) override {
        if (!tray_) tray_ = std::make_unique<Tray>();
        return tray_->create(icon, [this](const std::string& id) {
            if (hooks_.menu_event) hooks_.menu_event(*this, id);
        });
    }

    bool set_menu_checked(std::string_view id, bool checked) override {
        return tray_ && tray_->set_checked(id, checked);
    }

    bool set_menu_label(std::string_view id, const std::string& label) override {
        return tray_ && tray_->set_label(id, label);
    }

private:
    const AppConfig& config_;
    ShellHooks hooks_;
    bool automation_;
    bool launched_ = false;
    std::optional<int> exit_code_;
    GObjectPtr<GtkApplication> app_;
    GObjectPtr<WebKitWebContext> context_;
    std::vector<std::unique_ptr<WindowRecord>> windows_;
    std::unique_ptr<WindowRecord> prepared_; // the first window's view, made before its window
    GObjectPtr<GDBusConnection> bus_;
    // Set by the start-up benchmark: the command whose first answer to the
    // main window marks the first state shown.
    std::string ready_command_;
    bool ready_signalled_ = false;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    std::unique_ptr<Tray> tray_;
    // While a shortcut's handler runs: its key event's time, and the window
    // it asked to focus.
    std::uint32_t event_time_ = 0;
    WindowRecord* focused_ = nullptr;

    KeyTarget on_shortcut(const Shortcut& shortcut, ShortcutState state, std::uint32_t time,
                          const ActivationToken& token) {
        event_time_ = time;
        focused_ = nullptr;
        if (hooks_.shortcut) hooks_.shortcut(*this, shortcut, state, token);
        event_time_ = 0;
        if (focused_ == nullptr || focused_->window == nullptr) return {};
        return KeyTarget{focused_->window, focused_->view};
    }

    WindowRecord* find(std::string_view label) {
        for (auto& record : windows_) {
            if (record->definition.label == label && record->window != nullptr) return record.get();
        }
        return nullptr;
    }

    static std::optional<MonitorArea> area_of(GdkMonitor* monitor) {
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        int scale = gdk_monitor_get_scale_factor(monitor);
        return MonitorArea{geometry.x * scale, geometry.y * scale, geometry.width * scale, geometry.height * scale};
    }

    bool is_page_uri(const char* uri) const {
        if (uri == nullptr) return false;
        const std::string prefix = config_.page_origin + "/";
        return std::string_view(uri).starts_with(prefix);
    }

    // --- start ---

    static void on_startup(GApplication* application, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        g_set_application_name(self->config_.product_name.c_str());
        // Windows are only ever hidden; the run lasts until an exit request.
        g_application_hold(application);

        GSimpleAction* quit = g_simple_action_new("quit", nullptr);
        g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer shell) {
                             static_cast<GtkShell*>(shell)->exit(0);
                         }),
                         self);
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
        g_object_unref(quit);
        const char* quit_keys[] = {"<Primary>q", nullptr};
        gtk_application_set_accels_for_action(GTK_APPLICATION(application), "app.quit", quit_keys);
    }

    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        if (!g_application_command_line_get_is_remote(command_line)) {
            if (!self->launched_) self->launch();
            return 0;
        }
        int argc = 0;
        GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
        std::vector<std::string> args(argv.get(), argv.get() + argc);
        if (!self->hooks_.command_line) return 0;
        GVariant* platform_data = g_application_command_line_get_platform_data(command_line);
        const ActivationToken token = activation_token_of(platform_data);
        if (platform_data != nullptr) g_variant_unref(platform_data);
        // The second start waits until its command line object is released, so
        // a call that answers later (a feedback request on a worker) holds it
        // without holding up this main loop.
        struct Pending {
            std::optional<int> status;
        };
        auto pending = std::make_shared<Pending>();
        g_object_ref(command_line);
        self->hooks_.command_line(*self, args, token,
                                  [command_line, pending](int status, const std::string& out, const std::string& err) {
                                      if (!out.empty())
                                          g_application_command_line_print(command_line, "%s", out.c_str());
                                      if (!err.empty())
                                          g_application_command_line_printerr(command_line, "%s", err.c_str());
                                      g_application_command_line_set_exit_status(command_line, status);
                                      pending->status = status;
                                      g_object_unref(command_line);
                                  });
        // GIO sets the handler's result as the exit status after it returns; a
        // later answer sets its own status again when it comes.
        return pending->status.value_or(0);
    }

    void launch() {
        launched_ = true;
        if (!context_) make_context();
        for (const WindowDefinition& definition : config_.windows) create_window(definition);
        if (hooks_.setup) hooks_.setup(*this);
    }

    // The connection stays open for the application's registration.
    bool another_instance_runs() {
        bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        return bus_ && name_has_owner(bus_.get(), config_.identifier);
    }

    void prepare_first_view() {
        make_context();
        for (const WindowDefinition& definition : config_.windows) {
            if (!definition.visible) continue;
            prepared_ = make_view(definition);
            load_page(*prepared_);
            return;
        }
    }

    void make_context() {
        context_ = adopt(webkit_web_context_new());
        // Both windows show one small page that never navigates: no page or
        // memory cache is worth its memory.
        webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        webkit_web_context_register_uri_scheme(context_.get(), page_scheme, serve_asset, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
        if (automation_) {
            webkit_web_context_set_automation_allowed(context_.get(), TRUE);
            g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
        }
    }

    WebKitSettings* make_settings() {
        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_page_cache(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
        if (automation_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
        return settings;
    }

    std::string start_script(const std::string& label) const {
        nlohmann::ordered_json info = {
            {"label", label}, {"shortcutLabel", "Ctrl+Shift+Space"}, {"modKey", "Ctrl"}, {"platform", "linux"}};
        if (std::string family = interface_font_family(); !family.empty()) info["fontFamily"] = family;
        if (desktop_prefers_more_contrast()) info["contrast"] = "more";
        return "(function () {\n"
               "  if (location.protocol !== '" +
               std::string(page_scheme) +
               ":') return;\n"
               "  window.__BRENLO__ = Object.freeze(" +
               info.dump() +
               ");\n"
               // Until the page's script takes over, which events came is kept,
               // so that the page can ask again for a state it missed.
               "  if (typeof window.__brenlo_dispatch !== 'function') window.__brenlo_dispatch = function (event) {\n"
               "    (window.__brenlo_missed = window.__brenlo_missed || {})[event] = true;\n"
               "  };\n"
               "})();\n";
    }

    // A window's web view with its bridge and start script, not yet in a window.
    std::unique_ptr<WindowRecord> make_view(const WindowDefinition& definition) {
        auto record = std::make_unique<WindowRecord>();
        record->shell = this;
        record->definition = definition;

        auto content = adopt(webkit_user_content_manager_new());
        const std::string script = start_script(definition.label);
        const std::string allowed = config_.page_origin + "/*";
        const char* allow_list[] = {allowed.c_str(), nullptr};
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content.get(), user_script);
        webkit_user_script_unref(user_script);
        webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), bridge_name, nullptr);
        g_signal_connect(content.get(), "script-message-with-reply-received::brenlo", G_CALLBACK(on_bridge_message),
                         record.get());

        auto settings = adopt(make_settings());
        // The floating panel is painted without the GPU compositor: a view
        // first shown in compositing mode sets up its GL context and
        // compositor then, which made the first capture after start take a
        // second or more to appear; painted in software, this small panel is
        // ready as fast on its first opening as on the later ones.
        if (definition.always_on_top) {
            webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        }
        // Later views share the first one's web process: one renderer for
        // both windows.
        WebKitWebView* first = windows_.empty() ? nullptr : windows_.front()->view;
        GtkWidget* view = nullptr;
        if (first != nullptr) {
            view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "user-content-manager",
                                           content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                           automation_, nullptr));
        } else {
            view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                           content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                           automation_, nullptr));
        }
        record->view = WEBKIT_WEB_VIEW(view);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
        g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
        g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
        return record;
    }

    void create_window(const WindowDefinition& definition) {
        std::unique_ptr<WindowRecord> record;
        if (prepared_ && prepared_->definition.label == definition.label) {
            record = std::move(prepared_);
        } else {
            record = make_view(definition);
        }
        GtkWidget* view = GTK_WIDGET(record->view);
        GtkWidget* window = gtk_application_window_new(app_.get());
        record->window = GTK_WINDOW(window);
        configure_window(*record);

        g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), record.get());
        g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), record.get());
        g_signal_connect(window, "realize", G_CALLBACK(on_realize), record.get());

        gtk_container_add(GTK_CONTAINER(window), view);
        gtk_widget_show(view);
        // A window hidden at start loads its page once the first shown one
        // has finished loading, so that the two pages do not share the web
        // process's first moments.
        if (definition.visible || windows_.empty()) {
            load_page(*record);
        } else {
            g_signal_connect(windows_.front()->view, "load-changed", G_CALLBACK(on_first_page_loaded), record.get());
        }
        if (definition.visible) gtk_widget_show(window);
        windows_.push_back(std::move(record));
    }

    static void load_page(WindowRecord& record) {
        if (record.loaded || record.view == nullptr) return;
        record.loaded = true;
        webkit_web_view_load_uri(record.view, record.definition.url.c_str());
    }

    static void on_first_page_loaded(WebKitWebView* first, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        g_signal_handlers_disconnect_by_func(first, reinterpret_cast<gpointer>(on_first_page_loaded), data);
        g_timeout_add_full(
            G_PRIORITY_LOW, 300,
            +[](gpointer record) {
                load_page(*static_cast<WindowRecord*>(record));
                return G_SOURCE_REMOVE;
            },
            data, nullptr);
    }

    void configure_window(WindowRecord& record) {
        const WindowDefinition& d = record.definition;
        GtkWindow* window = record.window;
        gtk_window_set_title(window, d.title.c_str());
        gtk_window_set_default_size(window, d.size.width, d.size.height);
        GdkGeometry hints{};
        int mask = 0;
        if (d.min_size) {
            hints.min_width = d.min_size->width;
            hints.min_height = d.min_size->height;
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (d.max_size) {
            hints.max_width = d.max_size->width;
            hints.max_height = d.max_size->height;
            mask |= GDK_HINT_MAX_SIZE;
        }
        // A fixed size is given as equal bounds: a non-resizable GtkWindow
        // would take the web view's natural size instead of its own.
        if (!d.resizable) {
            hints.min_width = hints.max_width = d.size.width;
            hints.min_height = hints.max_height = d.size.height;
            mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
        }
        if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
        gtk_window_set_decorated(window, d.decorations);
        gtk_window_set_deletable(window, d.closable);
        gtk_window_set_keep_above(window, d.always_on_top);
        if (d.on_all_workspaces) gtk_window_stick(window);
        gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
        gtk_window_set_skip_pager_hint(window, d.skip_taskbar);
        gtk_window_set_accept_focus(window, d.focusable);
        gtk_window_set_focus_on_map(window, d.focus_on_create);
        if (d.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
                gtk_widget_set_visual(GTK_WIDGET(window), rgba);
            }
            gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
            g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), &record);
            paint_background(record);
        }
    }

    static void paint_background(WindowRecord& record) {
        if (record.window == nullptr) return;
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(record.window));
        bool see_through = gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr;
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(record.view, see_through ? &clear : &opaque_panel);
    }

    static void on_composited_changed(GdkScreen*, gpointer data) {
        paint_background(*static_cast<WindowRecord*>(data));
    }

    // Window-manager functions (maximize, minimize, resize, close) are only
    // offered as hints on X11; GTK 3 has no other way to withhold them. The
    // list is given in full: some window managers ignore the "all but" form.
    static void on_realize(GtkWidget* widget, gpointer data) {
        const WindowDefinition& d = static_cast<WindowRecord*>(data)->definition;
        if (d.resizable && d.maximizable && d.minimizable && d.closable) return;
        int functions = GDK_FUNC_MOVE;
        if (d.resizable) functions |= GDK_FUNC_RESIZE;
        if (d.maximizable) functions |= GDK_FUNC_MAXIMIZE;
        if (d.minimizable) functions |= GDK_FUNC_MINIMIZE;
        if (d.closable) functions |= GDK_FUNC_CLOSE;
        gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
    }

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        return record->close_handler && record->close_handler() ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        record->window = nullptr;
        record->view = nullptr;
    }

    // --- page assets ---

    static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        const Asset* asset = nullptr;
        if (self->is_page_uri(webkit_uri_scheme_request_get_uri(request))) {
            asset = find_asset(embedded_assets(), webkit_uri_scheme_request_get_path(request));
        }
        std::optional<std::string> bytes = asset != nullptr ? asset_bytes(*asset) : std::nullopt;
        int status = bytes ? 200 : 404;
        std::string content_type = bytes ? std::string(asset->content_type) : "text/plain";
        if (!bytes) bytes = "Not found";
        std::size_t size = bytes->size();
        GBytesPtr body(g_bytes_new(bytes->data(), size));
        auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
        auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
        webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
        // The content type alone is not shown to the page's fetch(); the
        // header is, and the page is never cached.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", content_type.c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        // WebKitGTK applies a policy given as a header to custom schemes too
        // (checked with 2.50): the page reaches nothing but its own scheme.
        const std::string policy =
            status == 200 ? std::string(asset->content_security_policy) : std::string("default-src 'none'");
        if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes them
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    // --- the page's conduct ---

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!self->is_page_uri(uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // Only text fields keep their menu (cut, copy, paste); elsewhere the
    // browser's back, forward and reload have no place in an application.
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
        return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
    }

    static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
        webkit_web_view_reload(view);
        return FALSE;
    }

    // Scripts may ask a view to close only under automation, when the
    // WebDriver session ends: that ends the program.
    static void on_view_close(WebKitWebView*, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        if (self->automation_) self->exit(0);
    }

    // --- bridge ---

    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer data) {
        auto* record = static_cast<WindowRecord*>(data);
        if (record->window == nullptr) return FALSE;
        GtkShell* self = record->shell;

        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
        PageReply answer = self->make_reply(pending, false);

        if (!self->is_page_uri(webkit_web_view_get_uri(record->view))) {
            answer({false, nullptr, "The bridge serves only the application's own pages."});
            return TRUE;
        }
        GCharPtr text(jsc_value_to_json(message, 0));
        nlohmann::json parsed = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
        if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
            answer({false, nullptr, "A bridge message needs a command name in \"cmd\"."});
            return TRUE;
        }
        nlohmann::json args = parsed.value("args", nlohmann::json::object());
        if (args.is_null()) args = nlohmann::json::object();
        const std::string command = parsed["cmd"].get<std::string>();
        if (command == self->ready_command_ && record == self->windows_.front().get()) {
            answer = self->make_reply(pending, true);
        }
        if (self->hooks_.page_call) {
            self->hooks_.page_call(*self, record->definition.label, command, args, answer);
        } else {
            answer({false, nullptr, "No host is listening."});
        }
        return TRUE;
    }

    PageReply make_reply(std::shared_ptr<PendingReply> pending, bool marks_ready) {
        return [this, pending, marks_ready](PageAnswer answer) {
            auto deliver = [this, pending, marks_ready, answer = std::move(answer)] {
                if (answer.ok) {
                    auto value = adopt(jsc_value_new_from_json(pending->context.get(), answer.value.text.c_str()));
                    webkit_script_message_reply_return_value(pending->reply, value.get());
                } else {
                    webkit_script_message_reply_return_error_message(pending->reply, answer.error.c_str());
                }
                if (marks_ready && !ready_signalled_) signal_ready_after_paint();
            };
            if (on_main_thread()) {
                deliver();
            } else {
                post_main(deliver);
            }
        };
    }

    // --- measurement and automation (tests and benchmarks only) ---

    // The benchmark asks to be told once the first state has been painted.
    // The answer to its command can come while the page is still being read,
    // so the page's root must hold what was drawn from it; then two animation
    // frames pass.
    void signal_ready_after_paint() {
        ready_signalled_ = true;
        WindowRecord* main_window = windows_.empty() ? nullptr : windows_.front().get();
        if (main_window == nullptr || main_window->view == nullptr) return;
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
            main_window->view, body, -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject*, GAsyncResult*, gpointer) {
                std::fprintf(stderr, "brenlo-ready\n");
                std::fflush(stderr);
            },
            nullptr);
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "brenlo");
        webkit_application_info_set_version(info, 0, 1, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
    }

    // A WebDriver session opens a browsing context of its own; the tests then
    // switch to the application's windows.
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_.get(),
                                                  "is-controlled-by-automation", TRUE, nullptr));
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
};

} // namespace

int run_shell(const AppConfig& config, ShellHooks hooks, int argc, char** argv) {
    bool automation = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // Test-only: lets WebDriver drive the windows.
        if (i > 0 && std::string_view(argv[i]) == "--automation") {
            automation = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    GtkShell shell(config, std::move(hooks), automation);
    return shell.run(static_cast<int>(args.size()) - 1, args.data());
}

std::optional<int> forward_to_running(const AppConfig& config, int argc, char** argv) {
    // Only asks: a launcher never takes the application's name, not even for
    // the moment a registration would hold it, since an app starting just then
    // would find the name taken, hand itself over to this short-lived process
    // and fail with it.
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus || !name_has_owner(bus.get(), config.identifier)) return std::nullopt;
    auto application = adopt(new_forwarding_application(
        config.identifier.c_str(),
        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_IS_LAUNCHER)));
    // Fails when the running app has quit since.
    if (!g_application_register(application.get(), nullptr, nullptr)) return std::nullopt;
    return g_application_run(application.get(), argc, argv);
}

} // namespace brenlo
