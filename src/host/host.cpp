// The host's state, its setup step and the forwarded command line.
#include <cstdlib>
#include <sstream>
#include <thread>

#include "core/cli.hpp"
#include "core/reminder.hpp"
#include "core/store.hpp"
#include "core/update_service.hpp"
#include "host/host.hpp"
#include "shell/assets.hpp"

namespace brenlo {

namespace {

void append(CommandTable& table, CommandTable more) {
    for (Command& command : more) table.push_back(std::move(command));
}

// The end-to-end tests shorten the wait between the reminder's checks, which
// is otherwise always 30 s.
ReminderSchedule reminder_schedule() {
    ReminderSchedule schedule;
    if (const char* text = std::getenv("BRENLO_REMINDER_TICK_SECONDS"); text != nullptr) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && seconds > 0 && seconds <= 30) {
            schedule.interval = std::chrono::seconds(seconds);
        }
    }
    return schedule;
}

} // namespace

bool is_help_argument(const std::string& arg) { return arg == "--help" || arg == "-h"; }

Host::Host(const AppConfig& app_config)
    : config(app_config), program(running_program()), autostart_file(default_autostart_file()) {
    app.store = make_store(default_store_file());
    app.emit = [this](const std::string& event, const JsonText& payload) {
        if (shell != nullptr) shell->emit(event, payload);
    };
    app.post_main = [this](Task task) {
        if (shell != nullptr) {
            shell->post_main(std::move(task));
        } else {
            task();
        }
    };
    // Every window hears when saving starts or stops failing, and why; a save
    // made on another thread is told from the main thread.
    app.saved = [this](const std::optional<std::string>& problem) {
        const auto tell = [this, problem] {
            if (problem == save_problem) return;
            save_problem = problem;
            app.emit(event_save_status, store::save_status_json(problem));
        };
        // On the main thread at once, so the windows hear it before the answer.
        if (std::this_thread::get_id() == main_thread) {
            tell();
        } else {
            app.post_main(tell);
        }
    };
    app.run_async = [](Task task) { std::thread(std::move(task)).detach(); };
    app.notify = [this](const std::string& title, const std::string& body) {
        if (shell != nullptr) shell->notify(title, body);
    };
    app.prepare_notifier = [this] {
        if (shell != nullptr) shell->prepare_notifier();
    };

    commands = core_commands();
    append(commands, host_commands(*this));
}

Host::~Host() = default;

void setup(Host& host, Shell& shell) {
    host.shell = &shell;
    shell.set_dock_icon(dock_icon_png());
    register_capture_shortcut(host, shell);
    follow_capture_command_keys(host, shell);
    if (const Status tray = create_tray(host, shell); !tray) {
        host.log("brenlo: cannot create the tray icon: " + tray.error() + "\n");
        shell.exit(1);
        return;
    }
    watch_start_at_login(host, shell);
    if (AppWindow* main = shell.window("main")) {
        // Closing the main window only hides it: its page and state live on.
        (void)main->on_close_requested([&host, &shell] {
            close_main(host, shell);
            return true;
        });
    }
    if (AppWindow* capture = shell.window("capture")) {
        // The window manager's close (Alt+F4, a close button it draws) is the
        // person's way out, like Escape: the panel hides and the keyboard goes
        // back. Destroyed, the panel would be gone for the rest of the run and
        // the shortcut would open nothing.
        (void)capture->on_close_requested([&host, &shell] {
            close_capture(shell, host.prev_app);
            return true;
        });
    }
}

void start_reminder(Host& host, Shell& shell) {
    // The thread keeps its own copy of the context, with the shell's notifier.
    if (!start_reminder_scheduler(host.app, reminder_schedule())) {
        host.log("brenlo: cannot start the reminder thread\n");
        shell.exit(1);
    }
}

void handle_command_line(Host& host, Shell& shell, const std::vector<std::string>& args, const ActivationToken& token,
                         const CommandLineDone& done) {
    if (args.size() <= 1) {
        show_main(shell, token);
        return done(0, {}, {});
    }
    // Started at login while this one already runs: nothing comes forward.
    if (args[1] == background_argument && args.size() == 2) return done(0, {}, {});
    if (args[1] == "capture" && args.size() == 2) {
        show_capture(shell, host.prev_app, token);
        return done(0, {}, {});
    }
    if (args[1] == "call") {
        // Runs with the app's own hooks: a feedback request goes to a worker
        // and the caller is answered when it ends, while the windows go on.
        std::vector<std::string> call(args.begin() + 2, args.end());
        return start_call(host.commands, host.app, call,
                          [done](const CallOutcome& outcome) { done(outcome.status, outcome.out, outcome.err); });
    }
    if (is_help_argument(args[1])) return done(0, usage_text(), {});
    done(2, {}, usage_text());
}

} // namespace brenlo
