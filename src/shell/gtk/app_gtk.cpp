// The shell on GTK 3 and WebKitGTK: one GtkApplication whose windows each show
// the page in a web view. This file is the application: its lifetime, the
// single instance and the command line, and the shell seam's requests, which
// the window, web view, bridge, tray and shortcut files carry out.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/activation_linux.hpp"
#include "shell/gtk/appearance_linux.hpp"
#include "shell/gtk/bridge_gtk.hpp"
#include "shell/gtk/call_bus_linux.hpp"
#include "shell/gtk/cover_linux.hpp"
#include "shell/gtk/gio_linux.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/key_settings_linux.hpp"
#include "shell/gtk/layer_linux.hpp"
#include "shell/gtk/main_thread_gtk.hpp"
#include "shell/gtk/memory_linux.hpp"
#include "shell/gtk/native.hpp"
#include "shell/gtk/notify_linux.hpp"
#include "shell/gtk/page_scheme_gtk.hpp"
#include "shell/gtk/shortcut_linux.hpp"
#include "shell/gtk/test_hooks_gtk.hpp"
#include "shell/gtk/tray_linux.hpp"
#include "shell/gtk/web_view_gtk.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "shell/shell.hpp"

namespace brenlo {

namespace {

// Ties GApplication's signals to the host's hooks. run() may set the first page loading early; the
// process's own command line then leads to launch(), which opens the windows and calls the setup
// hook, while a later start's command line goes to the host with a callback for its answer. Host
// requests come back through this object and through window handles, and both work on the records
// in windows_. GTK calls belong on the main thread; emit() moves itself there when called from
// another.
class GtkShell final : public Shell {
public:
    GtkShell(const AppConfig& config, ShellHooks hooks, bool automation)
        : config_(config), hooks_(std::move(hooks)), automation_(automation) {}

    // The body runs before the members are destroyed, so the widgets go while the records, hooks
    // and application still exist. A prepared view is left here only when open_window never took
    // it over, as when another instance took the start after all.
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
        // A code given to exit() wins over the status GApplication returns; without one, that
        // status stands.
        return exit_code_.value_or(status);
    }

    // --- Shell ---

    AppWindow* window(std::string_view label) override {
        WindowRecord* record = find(label);
        if (record == nullptr) return nullptr;
        // The handle is built in place the first time and found again by its record's address
        // later. Map nodes never move, so the pointer handed out stays good while other windows
        // get handles.
        return &handles_.try_emplace(record, *this, *record).first->second;
    }

    std::optional<MonitorArea> primary_monitor() override { return primary_monitor_area(); }

    void emit(const std::string& event, const JsonText& payload) override {
        if (!on_main_thread()) {
            // The task repeats the whole call on the main thread with its own copies of the event
            // and payload, since the caller's references may be gone by then. It also holds this,
            // so the shell must still exist when it runs.
            post_main([this, event, payload] { emit(event, payload); });
            return;
        }
        // Built once and lent to each view in turn, so a large payload is not converted again for
        // every window.
        const GVariantPtr arguments = event_arguments(event, payload.text);
        for (auto& record : windows_) {
            // A page that is not of the program's own origin gets nothing, even in one of its
            // windows. The origin is tested at each event because a view's address can change
            // between two of them.
            if (record->window == nullptr || !hears(record->definition, event) ||
                !is_page_uri(config_.page_origin, webkit_web_view_get_uri(record->view))) {
                continue;
            }
            dispatch_event(record->view, arguments.get());
        }
    }

    void post_main(std::function<void()> task) override { post_to_main(std::move(task)); }

    void exit(int code) override {
        // Stored before the quit, which only asks the main loop to end; run() reads the code once
        // g_application_run has returned.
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
        // One GlobalShortcuts serves all registrations and is made by the first. Its first
        // callback returns the window that on_shortcut found to have asked for the focus; its
        // second only passes on the keys the desktop bound.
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

    Status create_tray(const TrayIcon& icon) override {
        if (!tray_) tray_ = std::make_unique<Tray>();
        // Copied because the callback below can run long after the caller's icon is gone.
        const std::string menu_window = icon.window_menu_label;
        const Status made = tray_->create(
            icon,
            [this](const std::string& id) {
                if (hooks_.menu_event) hooks_.menu_event(*this, id);
            },
            [this, menu_window](bool shown) {
                // The window's menu stands in for the tray's while no icon shows.
                if (WindowRecord* record = find(menu_window)) show_window_menu(*record, !shown);
                if (hooks_.tray_shown) hooks_.tray_shown(*this, shown);
            });
        BRENLO_TRY(made);
        // Reached only when the tray was made. The window named by the icon then gets the same
        // tray's menu; without such an open window, the step is skipped.
        if (WindowRecord* record = find(menu_window)) set_window_menu(*record, tray_->window_menu());
        return {};
    }

    bool set_menu_checked(std::string_view id, bool checked) override {
        // Without a tray the answer is false and nothing is remembered, so a change made before
        // create_tray has to be made again by the caller.
        return tray_ && tray_->set_checked(id, checked);
    }

    bool set_menu_label(std::string_view id, const std::string& label) override {
        return tray_ && tray_->set_label(id, label);
    }

    void watch_file(const std::string& path, std::function<void()> changed) override {
        auto file = adopt(g_file_new_for_path(path.c_str()));
        GFileMonitor* monitor = g_file_monitor_file(file.get(), G_FILE_MONITOR_NONE, nullptr, nullptr);
        // A file that cannot be monitored is left unwatched, and the caller is not told.
        if (monitor == nullptr) return;
        // Stored first, then connected: the signal gets the address of the function inside the
        // list's node, not of the argument, which ends with this call. The list also owns the
        // monitor, which would stop reporting if it were released.
        auto& watch = watches_.emplace_back(FileWatch{adopt(monitor), std::move(changed)});
        // The kind of event is ignored, so one save of the file may run the callback more than
        // once. The callback has to bear repeats.
        g_signal_connect(monitor, "changed",
                         G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
                             (*static_cast<std::function<void()>*>(data))();
                         }),
                         &watch.changed);
    }

    KeySettings key_settings(const std::vector<std::string>& args) override { return desktop_keys().settings(args); }

    void follow_command_keys(const std::vector<std::string>& args,
                             std::function<void(const std::string& keys)> changed) override {
        desktop_keys().follow(args, std::move(changed));
    }

    CommandBound bind_command_keys(const std::string& name, const std::vector<std::string>& args,
                                   const Shortcut& keys) override {
        return desktop_keys().bind(name, args, keys);
    }

    void set_appearance(const std::string& preference) override { appearance().set_preference(preference); }

private:
    // A window as the host holds it. Its record outlives the window, so a
    // handle kept past a close refuses instead of reaching a destroyed one.
    class WindowHandle final : public AppWindow {
    public:
        WindowHandle(GtkShell& shell, WindowRecord& record) : shell_(shell), record_(record) {}

        Status show() override {
            return request([this] { reveal(record_); });
        }
        Status hide() override {
            return request([this] { gtk_widget_hide(GTK_WIDGET(record_.window)); });
        }
        Status unminimize() override {
            return request([this] { gtk_window_deiconify(record_.window); });
        }
        Status focus(const ActivationToken& token) override {
            return request([this, &token] {
                // event_time_ is the key event's time while a shortcut's handler runs and 0
                // otherwise. Noting the window in focused_ is how on_shortcut learns where the
                // keys should go.
                give_focus(record_, token, shell_.event_time_);
                shell_.focused_ = &record_;
                probe_focus(record_.view, record_.definition.label);
            });
        }
        Status move(Point outer_top_left) override {
            return request([this, outer_top_left] { move_to(record_.window, outer_top_left); });
        }
        Result<int> outer_width() override {
            BRENLO_TRY(open());
            return frame_width(record_.window);
        }
        Result<MonitorArea> current_monitor() override {
            BRENLO_TRY(open());
            const std::optional<MonitorArea> monitor = monitor_of(record_.window);
            // No monitor becomes an error, so a caller can fall back, as show_capture does with
            // the primary monitor.
            if (!monitor) return Error{"the window is on no monitor"};
            return *monitor;
        }
        Status on_close_requested(std::function<bool()> handler) override {
            // A new handler replaces the earlier one. On a closed window the request is refused
            // and the handler is not stored.
            return request([this, &handler] { record_.close_handler = std::move(handler); });
        }
        Status start_dragging() override {
            BRENLO_TRY(open());
            // Does not go through request(), because the drag itself can be refused and that has
            // to reach the caller.
            if (!begin_drag(record_.window)) return Error{"the window cannot be dragged now"};
            return {};
        }
        Status set_backdrop(Rgb colour) override {
            return request([this, colour] { set_backdrop_colour(record_, colour); });
        }

    private:
        GtkShell& shell_;
        WindowRecord& record_;

        Status open() const {
            // A null window marks the record as closed. The record itself stays, so its label can
            // still be named in the error.
            if (record_.window == nullptr) return Error{"the window " + record_.definition.label + " is closed"};
            return {};
        }
        // Runs the action before returning, which is why the callers' lambdas may capture their
        // arguments by reference. Success means that the window was open and the request was made,
        // not that the desktop honoured it.
        template <class Act>
        Status request(Act act) {
            BRENLO_TRY(open());
            act();
            return {};
        }
    };

private:
    // Held by reference, so the configuration must outlive the shell.
    const AppConfig& config_;
    ShellHooks hooks_;
    bool automation_;
    bool launched_ = false;
    // Empty until exit() is called, so that an exit code of 0 can be told from no request at all.
    std::optional<int> exit_code_;
    GObjectPtr<GtkApplication> app_;
    GObjectPtr<WebKitWebContext> context_;
    // Filled in the order of the configuration. The pointers keep each record's address fixed
    // while the vector grows; the bridges, handles_ and focused_ rely on that. The front record
    // also serves as the first window, which later views and page loads are tied to.
    std::vector<std::unique_ptr<WindowRecord>> windows_;
    std::unique_ptr<WindowRecord> prepared_; // the first window's view, made before its window
    GObjectPtr<GDBusConnection> bus_;
    const PageCall page_call_ = [this](WindowRecord& record, const PageMessage& message, Reply reply) {
        on_page_call(record, message, std::move(reply));
    };
    std::map<const WindowRecord*, WindowHandle> handles_;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    std::unique_ptr<Tray> tray_;
    struct FileWatch {
        GObjectPtr<GFileMonitor> monitor;
        std::function<void()> changed;
    };
    std::list<FileWatch> watches_; // a list: each callback's address is handed to GIO

    std::unique_ptr<DesktopKeys> desktop_keys_;
    std::unique_ptr<Appearance> appearance_;

    // Made before the first view, with the look the person chose, so that
    // the first frame of either window already has it.
    Appearance& appearance() {
        if (!appearance_) {
            // Assigned before the host is asked for the preference, so a hook that comes back to
            // appearance() finds this object and does not make a second one. Without a hook the
            // look follows "system".
            appearance_ = std::make_unique<Appearance>([this](bool dark) { paint_backdrops(dark); });
            appearance_->set_preference(hooks_.start_appearance ? hooks_.start_appearance(*this) : "system");
        }
        return *appearance_;
    }

    void paint_backdrops(bool dark) {
        // The prepared view is not in windows_ yet, so a change of look before its window opens
        // has to reach it separately.
        if (prepared_ && prepared_->view != nullptr) set_backdrop_colour(*prepared_, backdrop_of(*prepared_, dark));
        for (auto& record : windows_) {
            if (record->view != nullptr) set_backdrop_colour(*record, backdrop_of(*record, dark));
        }
    }

    DesktopKeys& desktop_keys() {
        // Made on first use, so a run that never asks about the desktop's key settings does not
        // set this up.
        if (!desktop_keys_) desktop_keys_ = std::make_unique<DesktopKeys>();
        return *desktop_keys_;
    }
    // While a shortcut's handler runs: its key event's time, and the window
    // it asked to focus.
    std::uint32_t event_time_ = 0;
    WindowRecord* focused_ = nullptr;

    KeyTarget on_shortcut(const Shortcut& shortcut, ShortcutState state, std::uint32_t time,
                          const ActivationToken& token) {
        // Both fields are set before the hook runs, since a focus() call made inside it reads the
        // time and fills focused_. Clearing focused_ here keeps a window focused by an earlier
        // event from being taken for this one's.
        event_time_ = time;
        focused_ = nullptr;
        if (hooks_.shortcut) hooks_.shortcut(*this, shortcut, state, token);
        event_time_ = 0;
        // A handler that focused nothing gives an empty target. Only a focus request made before
        // the hook returns counts; one posted for later is not seen here.
        if (focused_ == nullptr || focused_->window == nullptr) return {};
        return KeyTarget{focused_->window, focused_->view};
    }

    void on_page_call(WindowRecord& record, const PageMessage& message, Reply reply) {
        // Only the first window's calls get the wrapped reply; other windows' replies pass through
        // as they are. This must come before the test for a hook, so the error answer goes through
        // the wrapper too.
        if (&record == windows_.front().get()) reply = mark_ready_after(message.command, record, std::move(reply));
        if (!hooks_.page_call) {
            // The page gets an error at once instead of waiting for an answer that no one will
            // give.
            reply({false, nullptr, "No host is listening."});
            return;
        }
        hooks_.page_call(*this, record.definition.label, message.command, message.args, std::move(reply));
    }

    WindowRecord* find(std::string_view label) {
        for (auto& record : windows_) {
            // A closed window counts as absent, though its record is still in the list. The
            // prepared view and a window still being opened are not found either, as open_window
            // adds the record last.
            if (record->definition.label == label && record->window != nullptr) return record.get();
        }
        return nullptr;
    }

    // --- start ---

    static void on_startup(GApplication* application, gpointer data) {
        // GApplication emits "startup" only in the process that becomes the primary instance, and
        // before its first command line, so what is set up here is ready when launch() runs. A
        // start handed to a running instance never gets here.
        auto* self = static_cast<GtkShell*>(data);
        g_set_application_name(self->config_.product_name.c_str());
        // Windows are only ever hidden; the run lasts until an exit request.
        g_application_hold(application);

        // The action map takes its own reference, so this one may be released at the end of the
        // function. The accelerator below finds the action as "app.quit".
        auto quit = adopt(g_simple_action_new("quit", nullptr));
        g_signal_connect(quit.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer shell) {
                             static_cast<GtkShell*>(shell)->exit(0);
                         }),
                         self);
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit.get()));
        const char* quit_keys[] = {"<Primary>q", nullptr};
        gtk_application_set_accels_for_action(GTK_APPLICATION(application), "app.quit", quit_keys);

        // `brenlo call` comes here with the caller's output, so a long answer
        // is written to it directly; a launcher that cannot hand it over
        // comes through the command line below instead.
        (void)export_call_service(g_application_get_dbus_connection(application),
                                  [self](const std::vector<std::string>& args, const CommandLineDone& done) {
                                      if (self->hooks_.command_line) {
                                          // A call comes without an activation token, so an empty
                                          // one is passed.
                                          self->hooks_.command_line(*self, args, {}, done);
                                      } else {
                                          // Without a host the call is still answered, with status
                                          // 0 and no output, so the caller is not left waiting.
                                          done(0, {}, {});
                                      }
                                  });
    }

    static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        // The first start's own command line only opens the windows; its arguments are not read
        // here. Everything after this block concerns a start from another process.
        if (!g_application_command_line_get_is_remote(command_line)) {
            if (!self->launched_) self->launch();
            return 0;
        }
        int argc = 0;
        // GIO hands over the array, which GStrvPtr frees; the strings are copied out so that the
        // host gets its own. The first is the program's name, as in argv.
        GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
        std::vector<std::string> args(argv.get(), argv.get() + argc);
        if (!self->hooks_.command_line) return 0;
        GVariantPtr platform_data(g_application_command_line_get_platform_data(command_line));
        const ActivationToken token = activation_token_of(platform_data.get());
        // The second start waits until its command line object is released, so
        // a call that answers later (a feedback request on a worker) holds it
        // without holding up this main loop.
        struct Pending {
            GObjectPtr<GApplicationCommandLine> command_line;
            std::optional<int> status;
        };
        // Shared between this function and the callback, because the host may answer inside the
        // call below or long after this function has returned.
        auto pending = std::make_shared<Pending>(Pending{share(command_line), std::nullopt});
        self->hooks_.command_line(*self, args, token,
                                  [pending](int status, const std::string& out, const std::string& err) {
                                      GApplicationCommandLine* line = pending->command_line.get();
                                      // The text goes through "%s" because it may hold percent
                                      // signs of its own, which would otherwise be read as a
                                      // format.
                                      if (!out.empty()) g_application_command_line_print(line, "%s", out.c_str());
                                      if (!err.empty()) g_application_command_line_printerr(line, "%s", err.c_str());
                                      g_application_command_line_set_exit_status(line, status);
                                      // Kept for the return below. If the host answers at once
                                      // with 2, this function returns 2 as well; returning 0 would
                                      // overwrite the status just set.
                                      pending->status = status;
                                      // Drops the callback's hold on the command line, which lets
                                      // the other process finish. The host may therefore answer
                                      // only once: a second answer would find no command line
                                      // here.
                                      pending->command_line.reset();
                                  });
        // GIO sets the handler's result as the exit status after it returns; a
        // later answer sets its own status again when it comes.
        return pending->status.value_or(0);
    }

    void launch() {
        launched_ = true;
        // The context exists already if the first view was prepared. It is made here when that was
        // skipped, for instance because an instance seen on the bus was gone by the time this one
        // registered.
        if (!context_) make_context();
        for (const WindowDefinition& definition : config_.windows) open_window(definition);
        // Called after all windows are open, so the hook can find each of them by its label.
        if (hooks_.setup) hooks_.setup(*this);
        if (!windows_.empty()) return_free_memory_after_load(windows_.back()->view);
    }

    // The connection stays open for the application's registration.
    bool another_instance_runs() {
        bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        // Without a session bus the answer is no. It is only a hint for the early page load: the
        // name can change hands before the application registers, and that registration decides
        // which process is the primary one.
        return bus_ && name_has_owner(bus_.get(), config_.identifier);
    }

    void prepare_first_view() {
        make_context();
        for (const WindowDefinition& definition : config_.windows) {
            // Only the first window shown at start is worth preparing. If every window starts
            // hidden, just the context is made and launch() builds the views.
            if (!definition.visible) continue;
            prepared_ = make_view(definition);
            load_page(*prepared_);
            return;
        }
    }

    // Has to run before make_view, which passes the context on to the web view.
    void make_context() {
        context_ = make_web_context(config_.page_origin);
        if (automation_) allow_automation(context_.get());
    }

    // A window's web view with its bridge and start script, not yet in a window.
    std::unique_ptr<WindowRecord> make_view(const WindowDefinition& definition) {
        auto record = std::make_unique<WindowRecord>();
        record->definition = definition;
        auto content = adopt(webkit_user_content_manager_new());
        // The bridge gets the record's address before the view exists. The record lives on the
        // heap, so moving its unique_ptr into prepared_ or windows_ later does not change that
        // address.
        connect_bridge(content.get(), *record, config_.page_origin, page_call_);
        // Later views are given the first window's view; there is none while windows_ is empty, as
        // for a view prepared early.
        const WebViewSetup setup{context_.get(), windows_.empty() ? nullptr : windows_.front()->view,
                                 config_.page_origin, automation_};
        PageStart start{definition.label, {}, {}};
        // A transparent window on a screen that cannot show through is drawn opaque, and that
        // choice wins. Otherwise an always-on-top window gets "cover" only where it is not placed
        // as a layer and the desktop needs one.
        if (definition.transparent && !shows_through(gdk_screen_get_default())) {
            start.surface = "opaque";
        } else if (definition.always_on_top && !panel_uses_layer() && panel_needs_cover()) {
            start.surface = "cover";
        }
        if (hooks_.page_shortcut_label) start.shortcut_label = hooks_.page_shortcut_label(*this);
        start.native_title_bar = definition.decorations;
        // For the first view this call also creates the appearance with the person's preference,
        // so the colour is known before the view is made.
        const Rgb backdrop = backdrop_of(*record, appearance().dark());
        record->start = start;
        record->page_origin = config_.page_origin;
        // Set from the surface chosen above, not from the definition: a transparent window that
        // had to become opaque is not see-through.
        record->see_through = start.surface != "opaque";
        record->view = make_web_view(setup, content.get(), start);
        set_backdrop_colour(*record, backdrop);
        // Scripts may ask a view to close only under automation, when the
        // WebDriver session ends: that ends the program.
        if (automation_) {
            g_signal_connect(
                record->view, "close",
                G_CALLBACK(+[](WebKitWebView*, gpointer shell) { static_cast<GtkShell*>(shell)->exit(0); }), this);
        }
        return record;
    }

    void open_window(const WindowDefinition& definition) {
        std::unique_ptr<WindowRecord> record;
        if (prepared_ && prepared_->definition.label == definition.label) {
            // The move leaves prepared_ null, so each later window gets a view of its own.
            record = std::move(prepared_);
        } else {
            record = make_view(definition);
        }
        create_window(app_.get(), *record);
        // A window hidden at start loads its page once the first shown one
        // has loaded.
        if (definition.visible || windows_.empty()) {
            // The first window loads at once even when hidden, since there is no earlier view
            // whose load it could wait for.
            load_page(*record);
        } else {
            load_page_after(windows_.front()->view, *record);
        }
        if (definition.visible) gtk_widget_show(GTK_WIDGET(record->window));
        // Added last, because the tests above read an empty list as "this is the first window".
        windows_.push_back(std::move(record));
    }
};

} // namespace

int run_shell(const AppConfig& config, ShellHooks hooks, int argc, char** argv) {
    interpret_scripts(); // first: before any thread can read the environment
    bool automation = false;
    std::vector<char*> args;
    // Copies the arguments without the flag, so that GApplication does not see it. The program's
    // name at index 0 is never taken for the flag.
    for (int i = 0; i < argc; ++i) {
        // Test-only: lets WebDriver drive the windows, in builds that can.
        if (i > 0 && std::string_view(argv[i]) == "--automation") {
            automation = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    // argv must end with a null pointer, which is not counted. With brenlo, --automation and
    // capture, args holds brenlo, capture and null: a size of 3, passed on as a count of 2.
    args.push_back(nullptr);
    // Automation needs both the flag and a build that supports it; in other builds the flag is
    // dropped without a message.
    GtkShell shell(config, std::move(hooks), automation && automation_built());
    return shell.run(static_cast<int>(args.size()) - 1, args.data());
}

} // namespace brenlo
