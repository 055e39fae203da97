/*
 * Records what the host asks of its Shell and hands back answers chosen by the test. The host gets
 * an AppWindow from window(), and each request on it looks up the label in windows, changes that
 * record and adds a line such as "show main" to the log. Tests set the public fields before the
 * call and read them after it. Tasks given to post_main are only stored in posted and do not run
 * until the test calls them.
 */
#pragma once
// A desktop for the host's tests: windows are records, every request is
// written to a log, and each answer can be set beforehand.
#include <map>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace brenlo::test {

// The state of one window. While outer_width or monitor is empty, the query for it answers with an
// error, so a test must set them to try the paths that need a size.
struct FakeWindow {
    bool visible = false;
    bool minimized = false;
    std::optional<int> outer_width;
    std::optional<MonitorArea> monitor;
    Point position;
    std::optional<Rgb> backdrop;
    // Returns true to keep the window open; without a handler, a close request closes it.
    std::function<bool()> close_handler;
};

class FakeShell : public Shell {
public:
    // std::less<> allows a lookup by string_view without building a string first.
    std::map<std::string, FakeWindow, std::less<>> windows;
    std::optional<MonitorArea> primary;
    std::int32_t frontmost = -1;
    // A log line "activate 4242" therefore means that the host brought its own application
    // forward.
    std::int32_t own = 4242;
    // Lines stand in the order of the requests. Some requests, such as exit and watch_file, leave
    // no line and only set their own field.
    std::vector<std::string> log;
    // ordered_json keeps keys in order and compares them in order, so a check against an expected
    // object covers the key order too.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
    std::vector<std::function<void()>> posted;
    // Stays empty until exit is called, which lets a test tell "not asked to exit" from status 0.
    std::optional<int> exit_code;
    std::size_t icon_bytes = 0;
    std::vector<Shortcut> shortcuts;
    std::optional<std::string> shortcut_error; // what registering answers
    std::optional<TrayIcon> tray;
    std::optional<std::string> tray_error;
    std::map<std::string, bool, std::less<>> checked;
    std::map<std::string, std::function<void()>> watched; // by path
    // The desktop's keyboard settings: what they offer, the follower of the
    // command's keys, and what binding answers.
    KeySettings key_settings_given;
    std::vector<std::string> followed_args;
    std::function<void(const std::string&)> command_keys_changed;
    CommandBound bind_answer;
    std::vector<std::string> binds; // "name: args… on keys"

    FakeShell() {
        windows["main"].visible = true;
        // operator[] creates the record, hidden by default. Without it window("capture") would
        // answer null.
        windows["capture"];
    }

    // Null for a label that has no record. Otherwise the handle is made on the first request and
    // reused after that, so repeated calls give the same pointer.
    AppWindow* window(std::string_view label) override {
        if (!windows.contains(label)) return nullptr;
        return &handles_.try_emplace(std::string(label), *this, std::string(label)).first->second;
    }
    std::optional<MonitorArea> primary_monitor() override { return primary; }
    void emit(const std::string& event, const JsonText& payload) override {
        log.push_back("emit " + event);
        events.emplace_back(event, payload.tree());
    }
    // Holding the task back lets a test check what had happened before the main thread's turn.
    void post_main(std::function<void()> task) override { posted.push_back(std::move(task)); }
    void exit(int code) override { exit_code = code; }
    void prepare_notifier() override { log.push_back("prepare_notifier"); }
    void notify(const std::string& title, const std::string& body) override {
        log.push_back("notify " + title + ": " + body);
    }
    std::int32_t frontmost_pid() override {
        log.push_back("frontmost");
        return frontmost;
    }
    void activate_pid(std::int32_t pid) override { log.push_back("activate " + std::to_string(pid)); }
    std::int32_t own_pid() override { return own; }
    void set_dock_icon(std::span<const unsigned char> png) override { icon_bytes = png.size(); }
    // The shortcut is ignored and the text is fixed; the menu tests expect it in the label of the
    // capture entry.
    std::string shortcut_label(const Shortcut&) override { return "Ctrl+Shift+Space"; }
    // Calls done before returning, on failure as on success. A refused shortcut is logged but not
    // added to shortcuts.
    void register_shortcut(const Shortcut& shortcut, const std::string&, ShortcutRegistered done) override {
        log.push_back("register_shortcut");
        if (shortcut_error) return done(Error{*shortcut_error});
        shortcuts.push_back(shortcut);
        done({});
    }
    Status create_tray(const TrayIcon& icon) override {
        log.push_back("create_tray");
        // The attempt is already logged, but tray stays empty, as on a desktop where it could not
        // be made.
        if (tray_error) return Error{*tray_error};
        tray = icon;
        return {};
    }
    bool set_menu_checked(std::string_view id, bool on) override {
        log.push_back("check " + std::string(id) + (on ? " on" : " off"));
        checked[std::string(id)] = on;
        return true;
    }
    bool set_menu_label(std::string_view id, const std::string& label) override {
        log.push_back("label " + std::string(id) + ": " + label);
        return true;
    }
    // A second watch on the same path replaces the first.
    void watch_file(const std::string& path, std::function<void()> changed) override {
        watched[path] = std::move(changed);
    }
    KeySettings key_settings(const std::vector<std::string>&) override { return key_settings_given; }
    void follow_command_keys(const std::vector<std::string>& args,
                             std::function<void(const std::string&)> changed) override {
        followed_args = args;
        command_keys_changed = std::move(changed);
        // The follower hears an empty string before this method returns, so the caller must be
        // ready for it by then. A test reports later changes by calling command_keys_changed
        // itself.
        command_keys_changed({});
    }
    CommandBound bind_command_keys(const std::string& name, const std::vector<std::string>& args,
                                   const Shortcut& keys) override {
        // The name "stash" with the arguments "brenlo" and "capture" gives "stash: brenlo capture
        // on Ctrl+Shift+Space".
        std::string bind = name + ":";
        for (const std::string& arg : args) bind += " " + arg;
        binds.push_back(bind + " on " + shortcut_label(keys));
        return bind_answer;
    }
    void set_appearance(const std::string& preference) override { log.push_back("appearance " + preference); }

    // A user's close request, as the desktop would deliver it: true when the
    // window was closed.
    bool request_close(const std::string& label) {
        // An unknown label throws. If the handler returns true the window stays; otherwise its
        // record is erased, and handles given out earlier answer with an error from then on.
        FakeWindow& window = windows.at(label);
        if (window.close_handler && window.close_handler()) return false;
        windows.erase(label);
        return true;
    }

private:
    // Each request finds its window again, so that one closed since refuses.
    class Handle final : public AppWindow {
    public:
        Handle(FakeShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

        Status show() override {
            return request("show", [](FakeWindow& w) { w.visible = true; });
        }
        Status hide() override {
            return request("hide", [](FakeWindow& w) { w.visible = false; });
        }
        Status unminimize() override {
            return request("unminimize", [](FakeWindow& w) { w.minimized = false; });
        }
        // A focus request that carries an activation token is logged with it.
        Status focus(const ActivationToken& token) override {
            return request(token.empty() ? "focus" : "focus with " + token, [](FakeWindow&) {});
        }
        Status move(Point to) override {
            return request("move", [to](FakeWindow& w) { w.position = to; });
        }
        Result<int> outer_width() override {
            FakeWindow* window = find();
            // A closed window and a width that was never set give the same error, and the query is
            // not logged.
            if (window == nullptr || !window->outer_width) return Error{"no width"};
            return *window->outer_width;
        }
        Result<MonitorArea> current_monitor() override {
            FakeWindow* window = find();
            if (window == nullptr || !window->monitor) return Error{"no monitor"};
            return *window->monitor;
        }
        Status on_close_requested(std::function<bool()> handler) override {
            // The reference to handler is good because request runs the change before it returns.
            return request("on_close", [&handler](FakeWindow& w) { w.close_handler = std::move(handler); });
        }
        Status start_dragging() override {
            return request("drag", [](FakeWindow&) {});
        }
        Status set_backdrop(Rgb colour) override {
            return request("backdrop", [colour](FakeWindow& w) { w.backdrop = colour; });
        }

    private:
        // The handle refers back to the shell that owns it, so a FakeShell must not be moved once
        // window() has given one out.
        FakeShell& shell_;
        std::string label_;

        FakeWindow* find() {
            auto it = shell_.windows.find(label_);
            return it == shell_.windows.end() ? nullptr : &it->second;
        }
        // Looks up the window first: if it is gone, nothing is logged and nothing changes. A line
        // in the log therefore means that the change was made as well.
        template <class Change>
        Status request(const std::string& what, Change change) {
            FakeWindow* window = find();
            if (window == nullptr) return Error{"no window " + label_};
            shell_.log.push_back(what + " " + label_);
            change(*window);
            return {};
        }
    };
    // Entries are not removed when a window closes, and map nodes do not move, so a pointer from
    // window() stays valid as long as the shell lives.
    std::map<std::string, Handle, std::less<>> handles_;
};

} // namespace brenlo::test
