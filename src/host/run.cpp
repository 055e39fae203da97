// The program's start: the command line, then the shell.
#include <iostream>

#include "core/cli.hpp"
#include "host/host.hpp"

namespace brenlo {

// Starts the program: it answers help and version on the spot, refuses arguments it does not know,
// and otherwise builds the host and gives the shell a set of hooks that lead into it. Each hook
// forwards to a host function, so the shell needs to know nothing of the host. The setup hook
// attaches the host to the shell, then starts the reminder, then opens the capture window if that
// was asked for.
int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const AppConfig& config = app_config();
    // Help and version count only as the first argument. "capture --version" reaches the loop
    // below, which prints the usage and gives status 2.
    if (!args.empty() && is_help_argument(args[0])) {
        std::cout << usage_text();
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << config.product_name << " " << config.version << "\n";
        return 0;
    }
    // "capture" opens the capture window (a shortcut a person binds in their
    // desktop's settings): the running Brenlo's, or this one's once it is up.
    bool capture_at_start = false;
    bool background = false;
    // The accepted words may come in any order, together or repeated. One unknown word ends the
    // start before a host exists.
    for (const std::string& arg : args) {
        capture_at_start = capture_at_start || arg == "capture";
        background = background || arg == background_argument;
        if (arg != "--automation" && arg != "capture" && arg != background_argument) {
            std::cerr << usage_text();
            return 2;
        }
    }
    // In the background (started at login) no window shows until asked for.
    AppConfig run_config = config;
    // Only the copy is changed, and both the host and the shell are given that copy.
    if (background) {
        for (WindowDefinition& window : run_config.windows) window.visible = false;
    }

    // The host keeps a reference to run_config, so the copy has to be declared first and is
    // destroyed after it.
    Host host(run_config);
    ShellHooks hooks;
    hooks.setup = [&host, capture_at_start](Shell& shell) {
        setup(host, shell);
        start_reminder(host, shell);
        // Last, because the capture window needs the shell that setup has just attached.
        if (capture_at_start) show_capture(shell, host.prev_app);
    };
    // The hooks hold the host by reference, so none may be called once run_shell has returned.
    hooks.page_call = [&host](Shell& shell, const std::string& label, const std::string& command,
                              const nlohmann::json& call_args,
                              const Reply& reply) { handle_page_call(host, shell, label, command, call_args, reply); };
    hooks.shortcut = [&host](Shell& shell, const Shortcut& shortcut, ShortcutState state,
                             const ActivationToken& token) { handle_shortcut(host, shell, shortcut, state, token); };
    hooks.shortcut_keys = [&host](Shell& shell, const Shortcut& shortcut, const std::string& label) {
        handle_shortcut_keys(host, shell, shortcut, label);
    };
    hooks.menu_event = [&host](Shell& shell, const std::string& id) { handle_menu_event(host, shell, id); };
    hooks.tray_shown = [&host](Shell& shell, bool shown) { handle_tray_shown(host, shell, shown); };
    hooks.page_shortcut_label = [&host](Shell& shell) { return capture_shortcut_label(host, shell); };
    // Reads the stored theme from the host alone, since it is asked for before setup has run.
    hooks.start_appearance = [&host](Shell&) { return start_appearance(host); };
    hooks.command_line = [&host](Shell& shell, const std::vector<std::string>& call_args, const ActivationToken& token,
                                 const CommandLineDone& done) {
        handle_command_line(host, shell, call_args, token, done);
    };
    // The shell gets the arguments unparsed as well, and its result becomes the exit status.
    return run_shell(run_config, std::move(hooks), argc, argv);
}

} // namespace brenlo
