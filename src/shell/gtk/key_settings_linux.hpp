#pragma once
// The desktop's own keyboard settings on Linux, where a person gives keys to a
// command (a custom shortcut): which page that is on each desktop, and on
// GNOME, finding, following and adding such a binding.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace brenlo {

// Whether a command line, as a desktop runs it, starts a program of one of
// these names (a path's last part counts) with exactly these arguments,
// directly or through `env NAME=VALUE …`.
bool command_runs(const std::string& command, const std::vector<std::string>& program_names,
                  const std::vector<std::string>& args);

// "<Control><Shift>space", the way GNOME's settings write keys.
std::string gtk_accelerator(const Shortcut& shortcut);
// The keys of a GNOME accelerator as written here ("Ctrl+Shift+Space"); empty
// for none or one that does not parse.
std::string accelerator_label(const std::string& accelerator);

// GNOME's custom shortcuts: gnome-settings-daemon's media-keys plugin runs
// the command of each entry listed in its `custom-keybindings`.
class GnomeCustomKeys {
public:
    using Matches = std::function<bool(const std::string& command)>;
    using KeysChanged = std::function<void(const std::string& keys)>;

    // Nothing where GNOME's schemas are not installed.
    static std::unique_ptr<GnomeCustomKeys> open();
    ~GnomeCustomKeys();
    GnomeCustomKeys(const GnomeCustomKeys&) = delete;
    GnomeCustomKeys& operator=(const GnomeCustomKeys&) = delete;

    // The keys of the first entry whose command matches; empty for none.
    std::string keys(const Matches& matches);
    // `changed` gets the keys now and again whenever the entries change.
    void follow(Matches matches, KeysChanged changed);
    // Adds an entry running `command` on `accelerator` under a fresh path,
    // appended to the list; gives keys to a matching entry that has none;
    // changes nothing when a matching entry has keys already or another
    // binding of GNOME's holds these.
    CommandBound bind(const std::string& name, const std::string& command, const Matches& matches,
                      const std::string& accelerator);

    struct State;

private:
    explicit GnomeCustomKeys(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The keyboard settings of the desktop this program runs on.
class DesktopKeys {
public:
    DesktopKeys();
    ~DesktopKeys();
    DesktopKeys(const DesktopKeys&) = delete;
    DesktopKeys& operator=(const DesktopKeys&) = delete;

    KeySettings settings(const std::vector<std::string>& args) const;
    void follow(const std::vector<std::string>& args, std::function<void(const std::string& keys)> changed);
    CommandBound bind(const std::string& name, const std::vector<std::string>& args, const Shortcut& keys);

private:
    std::string program_;                    // this program's path
    std::vector<std::string> program_names_; // what a command may call it
    std::unique_ptr<GnomeCustomKeys> gnome_; // on GNOME only
};

} // namespace brenlo
