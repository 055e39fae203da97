#pragma once
// The shell seam: what the host asks of the desktop and what the desktop tells
// the host. Nothing here names a toolkit, so the host runs against a fake in
// its tests and against GTK in the program.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/answer.hpp"
#include "base/json_text.hpp"
#include "base/result.hpp"
#include "shell/app_config.hpp"

namespace brenlo {

// A monitor's full area (not its work area), in physical pixels.
struct MonitorArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// An opaque colour, 8 bits a channel.
struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// A global keyboard shortcut. Modifiers are a set of the flags below; the
// key is named as the keyboard's symbol ("space"). The primary modifier is
// the one a desktop's own shortcuts use: Ctrl here, Command on a Mac.
struct Shortcut {
    static constexpr unsigned primary = 1;
    static constexpr unsigned shift = 2;
    static constexpr unsigned alt = 4;
    static constexpr unsigned super = 8;

    unsigned modifiers = 0;
    std::string key;
    bool operator==(const Shortcut&) const = default;
};
enum class ShortcutState { pressed, released };
// Called once registration has succeeded or failed. Some desktops answer only
// later, from the event loop.
using ShortcutRegistered = std::function<void(Status registered)>;

struct MenuEntry {
    enum class Kind { item, check_item, separator, submenu };
    Kind kind = Kind::item;
    std::string id; // delivered to the menu hook when chosen; empty for none
    std::string label;
    bool checked = false;
    std::vector<MenuEntry> entries; // a submenu's own
};

struct TrayIcon {
    std::string id;
    std::string tooltip;
    std::vector<MenuEntry> menu;
    bool menu_on_left_click = true;
    // Shown only when the application has no window icon of its own.
    std::span<const unsigned char> fallback_png;
    // The window whose title bar carries the same menu while no tray icon
    // shows (no tray host runs on the desktop); empty for none.
    std::string window_menu_label;
};

// The desktop's proof that the person just asked for this program (a Wayland
// activation token, an X11 startup id), handed over with a launch or a
// shortcut. A focus request that carries it may take the keyboard from
// another application's window; without it the desktop may refuse. Empty
// when there is none.
using ActivationToken = std::string;

// The desktop's own keyboard settings, where a person gives keys to a command
// (a custom shortcut), and what this program can do there.
struct KeySettings {
    bool can_bind = false; // the program may add a binding there itself
    std::string page;      // where a person does it by hand; empty when this desktop is not known
    std::string command;   // the command line to bind, as the person would type it
};

// What adding a binding to the desktop's keyboard settings came to.
struct CommandBound {
    enum class Outcome {
        added,   // a new binding runs the command on these keys
        present, // one that runs the command was there already
        taken,   // another binding holds the keys: nothing was changed
        failed,  // the settings could not be read or written
    };
    Outcome outcome = Outcome::failed;
    std::string keys;   // the keys that run the command now, as written here
    std::string holder; // taken: the name of the binding that holds them
    std::string error;  // failed: why
};

// One of the application's windows. Requests report whether the desktop
// carried them out; the host drops these failures and goes on. A window the
// desktop has closed for good refuses every request.
class AppWindow {
public:
    virtual ~AppWindow() = default;

    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status unminimize() = 0;
    virtual Status focus(const ActivationToken& token) = 0;
    virtual Status move(Point outer_top_left) = 0;
    virtual Result<int> outer_width() = 0;
    // The monitor the window is on, or was on when it was last shown.
    virtual Result<MonitorArea> current_monitor() = 0;
    // The handler sees every close request of the window first; it answers
    // true to cancel the close.
    virtual Status on_close_requested(std::function<bool()> handler) = 0;
    // Lets the person move the window with the pointer button now held down.
    virtual Status start_dragging() = 0;
    // What the window shows where its page has not painted yet, and behind
    // a transparent page where the desktop cannot show through: the page's
    // own surface, so that neither a flash nor a frame of another colour
    // shows around it.
    virtual Status set_backdrop(Rgb colour) = 0;
};

class Shell {
public:
    virtual ~Shell() = default;

    // The window of that label, or null when there is none (not configured,
    // or closed for good). The shell keeps it; the host asks again each time
    // rather than holding it.
    virtual AppWindow* window(std::string_view label) = 0;
    virtual std::optional<MonitorArea> primary_monitor() = 0;

    // Calls the page's dispatcher in every window whose page hears the event
    // (`unheard_events` in its definition).
    virtual void emit(const std::string& event, const JsonText& payload) = 0;
    // Runs a task on the main thread later; safe from any thread.
    virtual void post_main(std::function<void()> task) = 0;
    // Ends the event loop; the process exits with this code.
    virtual void exit(int code) = 0;

    // The desktop's notifications, on the main thread. Readying the service
    // may ask the person for permission; posting never waits for the service,
    // and a failure shows nothing.
    virtual void prepare_notifier() = 0;
    virtual void notify(const std::string& title, const std::string& body) = 0;

    virtual std::int32_t frontmost_pid() = 0;
    virtual void activate_pid(std::int32_t pid) = 0;
    virtual std::int32_t own_pid() = 0;
    virtual void set_dock_icon(std::span<const unsigned char> png) = 0;

    // How the person sees a shortcut written on this desktop.
    virtual std::string shortcut_label(const Shortcut& shortcut) = 0;
    // Presses and releases of a registered shortcut reach the shortcut hook.
    virtual void register_shortcut(const Shortcut& shortcut, const std::string& description,
                                   ShortcutRegistered done) = 0;
    // The icon in the desktop's tray with its menu; choices reach the menu
    // hook.
    virtual Status create_tray(const TrayIcon& icon) = 0;
    virtual bool set_menu_checked(std::string_view id, bool checked) = 0;
    virtual bool set_menu_label(std::string_view id, const std::string& label) = 0;

    // Calls `changed` on the main thread whenever the file is made, changed
    // or removed, for the rest of the run; its folder need not exist yet.
    virtual void watch_file(const std::string& path, std::function<void()> changed) = 0;

    // The desktop's keyboard settings for running this program with `args`.
    virtual KeySettings key_settings(const std::vector<std::string>& args) = 0;
    // Follows the bindings in the desktop's keyboard settings that run this
    // program with `args`: `changed` gets their keys as written here (empty
    // for none) now, and again whenever the person changes them.
    virtual void follow_command_keys(const std::vector<std::string>& args,
                                     std::function<void(const std::string& keys)> changed) = 0;
    // Adds a binding named `name` of `keys` to this program with `args`, unless
    // one runs it already or another binding holds the keys.
    virtual CommandBound bind_command_keys(const std::string& name, const std::vector<std::string>& args,
                                           const Shortcut& keys) = 0;

    // The look the person chose: "light", "dark", or anything else for the
    // desktop's own, followed as it changes. The windows' frames and title
    // bars take it, and what they show before their pages paint; under the
    // desktop's own, the pages' colour-scheme query answers with it.
    virtual void set_appearance(const std::string& preference) = 0;
};

// What the desktop tells the host. Every hook runs on the main thread.
using CommandLineDone = std::function<void(int status, const std::string& out, const std::string& err)>;

struct ShellHooks {
    // Once, after the configured windows exist and before anything else.
    std::function<void(Shell&)> setup;
    // A call from a page of the given window, with the reply to answer it
    // (now or later, exactly once).
    std::function<void(Shell&, const std::string& label, const std::string& cmd, const nlohmann::json& args,
                       Reply reply)>
        page_call;
    // The program was started again while it runs, with that start's
    // arguments (program name first) and the activation token it was started
    // with. The hook calls `done` exactly once, now or later, with that
    // start's exit status and what goes to its standard output and error; the
    // second start waits for it.
    std::function<void(Shell&, const std::vector<std::string>& args, const ActivationToken& token,
                       CommandLineDone done)>
        command_line;
    // With the activation token the desktop gave with the press, if any.
    std::function<void(Shell&, const Shortcut&, ShortcutState, const ActivationToken& token)> shortcut;
    // The desktop bound a registered shortcut to these keys, written as it
    // shows them (not always the ones asked for); again when the person
    // changes them in the desktop's settings.
    std::function<void(Shell&, const Shortcut&, const std::string& label)> shortcut_keys;
    // A tray menu entry was chosen, by its id.
    std::function<void(Shell&, const std::string& id)> menu_event;
    // Whether the tray icon shows: once the desktop has answered, then again
    // whenever a tray host comes or goes. Until then it is not known.
    std::function<void(Shell&, bool shown)> tray_shown;
    // The keys of the application's shortcut, written as a page shows them
    // when it opens, before it is told of any change; nothing when no keys
    // are bound.
    std::function<std::optional<std::string>(Shell&)> page_shortcut_label;
    // The look the windows take when they are made, before their pages
    // load, as set_appearance takes it; nothing is the desktop's own.
    std::function<std::string(Shell&)> start_appearance;
};

// Runs the application until it exits and gives its exit status. When the
// application already runs, the arguments are handed to it instead (its
// command_line hook answers) and this start ends at once.
int run_shell(const AppConfig& config, ShellHooks hooks, int argc, char** argv);

} // namespace brenlo
