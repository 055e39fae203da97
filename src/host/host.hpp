#pragma once
// The host: the window operations, the setup step, and what answers the
// pages and the command line. Written only against the shell seam.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/page_events.hpp"
#include "core/context.hpp"
#include "core/router.hpp"
#include "shell/shell.hpp"

namespace brenlo {

struct Release;

inline constexpr const char* tray_id = "tuvio-tray";
inline constexpr const char* autostart_item = "autostart";
inline constexpr const char* autostart_name = "app.brenlo.desktop";
// Starts the program with its windows hidden: the tray icon and the shortcut
// are ready, and nothing comes forward.
inline constexpr const char* background_argument = "--background";
inline constexpr int fallback_capture_width = 640;

// The application that was frontmost when the capture window was last shown,
// or -1. The lock is held only for the single read or write.
class PrevApp {
public:
    void store(std::int32_t pid) {
        std::lock_guard guard(lock_);
        pid_ = pid;
    }
    std::int32_t load() const {
        std::lock_guard guard(lock_);
        return pid_;
    }

private:
    mutable std::mutex lock_;
    std::int32_t pid_ = -1;
};

// The token, when the request came with one, goes with the focus request.
void show_main(Shell& shell, const ActivationToken& token = {});
void show_capture(Shell& shell, PrevApp& prev_app, const ActivationToken& token = {});
void close_capture(Shell& shell, PrevApp& prev_app);

// The capture window's outer top-left on a monitor: centred across its full
// width, its top at 16 % of its height, truncated toward zero.
Point capture_position(const MonitorArea& monitor, int outer_width);

// The program's one log line goes to standard error.
using LogSink = std::function<void(const std::string& text)>;
void write_to_stderr(const std::string& text);

struct Host {
    explicit Host(const AppConfig& config);
    ~Host();

    const AppConfig& config;
    Shell* shell = nullptr; // known from setup on
    PrevApp prev_app;
    AppContext app;        // for the pages: events and work through the shell
    CommandTable commands; // the core's commands and the host's own (host_commands)
    std::unique_ptr<Release> offered_update;
    // Why the last save failed, as the windows were last told; nothing while
    // saves succeed.
    std::optional<std::string> save_problem;
    std::thread::id main_thread = std::this_thread::get_id();
    LogSink log = write_to_stderr;
    // The capture shortcut's keys as the desktop bound them, once it said so.
    std::string shortcut_keys;
    // The desktop holds the capture shortcut for this program (a key grab, or
    // a portal that bound it). Taken to hold until the desktop answers, which
    // some do only later: the pages that open meanwhile show the keys rather
    // than a cue that is gone a moment later where they work.
    bool shortcut_live = true;
    // The keys of a binding in the desktop's own keyboard settings that runs
    // `brenlo capture`; empty while there is none.
    std::string command_keys;
    // A failed registration is told once the tray's answer says where the
    // menu is.
    std::optional<std::string> shortcut_failure;
    // Whether the tray icon shows, once the desktop has said.
    std::optional<bool> tray_shown;
    // Told once per run at most, even where the store cannot keep the fact.
    bool told_keeps_running = false;
    // Read at start: an update replaces the install folder under the same
    // name, so this path stays valid, while the running program's own path
    // would by then name the folder set aside.
    std::filesystem::path program;
    std::filesystem::path autostart_file;
};

// Attaches the host to the running shell: the icon, the main window's
// close-to-hide handler, and the capture window's close that acts as Escape.
void setup(Host& host, Shell& shell);
// The daily reminder's thread, started once as the setup step's last act; it
// runs until the process ends.
void start_reminder(Host& host, Shell& shell);

// The shortcut that opens the capture window from anywhere.
Shortcut capture_shortcut();
// Registers the capture shortcut; a failure is logged and start-up goes on.
void register_capture_shortcut(Host& host, Shell& shell);
// Where no tray icon shows, the menu is in the main window's title bar.
std::string shortcut_failure_message(const std::string& label, const std::string& error, bool tray_shown);
// The capture shortcut's keys as the person sees them, only while the desktop
// has bound some: the desktop's word for them once it gave one, else this
// desktop's way of writing the ones asked for. Nothing while no keys work.
std::optional<std::string> capture_shortcut_label(const Host& host, Shell& shell);
// The desktop bound a shortcut to these keys: the tray menu and every page
// show them from then on.
void handle_shortcut_keys(Host& host, Shell& shell, const Shortcut& shortcut, const std::string& label);
// The shortcut's registration was answered: held, or not.
void handle_shortcut_registered(Host& host, Shell& shell, bool held);
// Follows the bindings of `brenlo capture` in the desktop's keyboard settings
// (from setup on): their keys count as the capture shortcut's.
void follow_capture_command_keys(Host& host, Shell& shell);
// What the page offers while no keys open the capture window: a button that
// binds them ("bind"), or where to bind the command by hand ("settings").
OrderedJson shortcut_fix(Host& host, Shell& shell);
// The person asked for the keys to be bound in the desktop's settings.
OrderedJson bind_capture_keys(Host& host, Shell& shell);
// Every press and release of a registered shortcut.
void handle_shortcut(Host& host, Shell& shell, const Shortcut& shortcut, ShortcutState state,
                     const ActivationToken& token = {});

// The tray menu, its check marks set for the stored theme preference and the
// autostart entry.
std::vector<MenuEntry> tray_menu(const std::optional<std::string>& shortcut_label, const std::string& theme,
                                 bool start_at_login = false);
std::string capture_item_label(const std::optional<std::string>& shortcut_label);
Status create_tray(Host& host, Shell& shell);
// A tray menu entry chosen, by its id; unknown ids do nothing.
void handle_menu_event(Host& host, Shell& shell, const std::string& id);
// Saves the appearance, sets the three check marks and tells every window.
void apply_theme(Host& host, Shell& shell, const std::string& theme);
// The look the windows are made in, before the setup: the stored choice.
std::string start_appearance(Host& host);
// The desktop said whether the tray icon shows, first or again.
void handle_tray_shown(Host& host, Shell& shell, bool shown);
// The main window's close: it is hidden. Where no tray icon shows, the first
// close ever says that Brenlo keeps running and how to reach it.
void close_main(Host& host, Shell& shell);

// Start at Login. The entry is $XDG_CONFIG_HOME/autostart/app.brenlo.desktop
// (~/.config when unset); empty when neither is set.
std::filesystem::path default_autostart_file();
std::filesystem::path running_program();
// The Exec value that starts `program` in the background, quoted and escaped
// as desktop entries want it.
std::string desktop_exec_line(const std::filesystem::path& program);
std::string autostart_entry(const std::filesystem::path& program);
// The entry exists and is not switched off (Hidden, X-GNOME-Autostart-enabled).
bool starts_at_login(const std::filesystem::path& file);
Status set_start_at_login(const Host& host, bool on);
// The menu's check item, clicked: writes or removes the entry; a failure is
// shown to the person. The mark shows what the file says.
void toggle_start_at_login(Host& host, Shell& shell);
// The mark follows the file when something else changes it.
void watch_start_at_login(Host& host, Shell& shell);

// One call from a page: a command through the router, or a shell operation
// the configuration's grant allows. Everything else is refused.
void handle_page_call(Host& host, Shell& shell, const std::string& label, const std::string& command,
                      const nlohmann::json& args, const Reply& reply);

// A later start of the program, forwarded to this one: no arguments bring
// the main window forward; "capture" opens the capture window; "call COMMAND
// [JSON]" runs one command here. The start's activation token lets a window
// it brings forward take the focus.
// `done` gets the exit status and output once the start is answered.
void handle_command_line(Host& host, Shell& shell, const std::vector<std::string>& args, const ActivationToken& token,
                         const CommandLineDone& done);

// The host's own commands beside the core's, those that need a window:
// close_capture. The page and a forwarded `brenlo call` answer them.
CommandTable host_commands(Host& host);
// The shell operations the host answers ("group.op"); the configuration
// grants exactly these.
std::vector<std::string_view> shell_operation_names();
bool is_help_argument(const std::string& arg);

// The program: `brenlo`, `brenlo call COMMAND [JSON]`, `brenlo --help`.
int run(int argc, char** argv);

} // namespace brenlo
