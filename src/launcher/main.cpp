// The program `brenlo`: what a person, a script or a key binding starts. It
// answers --help and --version, hands a command line to a running Brenlo, and
// runs `brenlo call` itself when none runs, all without loading GTK or WebKit
// (the program a custom shortcut starts must be gone before the person's next
// key). Only a start that needs the desktop program becomes it, by exec, so
// the process a caller started is the application.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "core/cli.hpp"
#include "core/store.hpp"
#include "core/store_file.hpp"
#include "core/system.hpp"
#include "core/text.hpp"
#include "launcher/bus.hpp"
#include "shell/app_config.hpp"
#include "shell/gtk/call_bus_linux.hpp"

#ifndef BRENLO_APP_PROGRAM_NAME
#error "BRENLO_APP_PROGRAM_NAME and BRENLO_APP_PROGRAM_INSTALLED_PATH must be defined by the build"
#endif

namespace brenlo {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a call that finds the store held waits before it gives up: the
// holder is another call, which lets go in a moment, or a Brenlo that is
// starting, which answers on the bus in a moment.
constexpr auto start_wait = 5s;
constexpr auto owner_poll = 200ms;

// Started with its output or error closed, the files this process opens next
// would take their numbers, and the answer handed over as "standard output"
// would be written into one of them.
void keep_standard_streams_open() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) (void)::open("/dev/null", O_RDWR | O_CLOEXEC);
    }
}

// The call run by the running Brenlo: with this process's output handed over,
// or, where that cannot be, as a remote command line.
std::optional<int> hand_over(GDBusConnection* bus, const std::string& id, int argc, char** argv) {
    if (bus == nullptr || !name_has_owner(bus, id)) return std::nullopt;
    if (std::optional<int> status = call_running(bus, id, std::vector<std::string>(argv, argv + argc))) return status;
    return forward_to_running(bus, id, argc, argv);
}

// `brenlo call`: the running Brenlo answers, so its windows follow the change;
// without one the command runs here, on the store.
int call(const AppConfig& config, int argc, char** argv) {
    keep_standard_streams_open();
    const std::vector<std::string> args(argv + 2, argv + argc);
    GObjectPtr<GDBusConnection> bus = session_bus();
    AppContext app;
    app.store = make_store(default_store_file());
    if (std::optional<int> status = hand_over(bus.get(), config.identifier, argc, argv)) return *status;
    // The store held: by another call for a moment, or by a Brenlo on its way
    // to the bus. Run once it lets go, or hand over once it is there.
    const auto give_up = std::chrono::steady_clock::now() + start_wait;
    while (app.store && app.store->lock_state() == StoreFile::Lock::busy && bus &&
           std::chrono::steady_clock::now() < give_up) {
        if (wait_for_owner(bus.get(), config.identifier, owner_poll)) {
            if (std::optional<int> status = hand_over(bus.get(), config.identifier, argc, argv)) {
                return *status;
            }
        }
        app.store->refresh();
    }
    return run_call(core_commands(), app, args, std::cout, std::cerr);
}

// The desktop program: beside this one in a build, under lib/brenlo once installed.
std::optional<fs::path> desktop_program() {
    const auto self = running_program_path();
    if (!self) return std::nullopt;
    const fs::path folder = self->parent_path();
    for (const fs::path& candidate :
         {folder / BRENLO_APP_PROGRAM_NAME, folder / BRENLO_APP_PROGRAM_INSTALLED_PATH / BRENLO_APP_PROGRAM_NAME}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Starting Brenlo, or bringing the running one forward. Only what a running
// Brenlo answers the same way is handed over from here; anything else (a bad
// argument, a test's flag) is the desktop program's to judge.
int start(const AppConfig& config, int argc, char** argv) {
    const bool plain = argc == 1 || (argc == 2 && std::strcmp(argv[1], "capture") == 0);
    if (plain) {
        GObjectPtr<GDBusConnection> bus = session_bus();
        if (std::optional<int> status = forward_to_running(bus.get(), config.identifier, argc, argv)) return *status;
    }
    const std::optional<fs::path> program = desktop_program();
    if (!program) {
        std::cerr << "brenlo: " << BRENLO_APP_PROGRAM_NAME << " was not found beside this program or in "
                  << BRENLO_APP_PROGRAM_INSTALLED_PATH << "; the installation is incomplete.\n";
        return 1;
    }
    // The same argv[0], so the desktop program takes the name a person knows it by.
    ::execv(program->c_str(), argv);
    std::cerr << "brenlo: cannot start " << program->string() << ": " << errno_text(errno) << "\n";
    return 1;
}

} // namespace

int launch(int argc, char** argv) {
    const AppConfig& config = app_config();
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::cout << usage_text();
        return 0;
    }
    if (first == "--version") {
        std::cout << config.product_name << " " << config.version << "\n";
        return 0;
    }
    if (first == "call") return call(config, argc, argv);
    return start(config, argc, argv);
}

} // namespace brenlo

int main(int argc, char** argv) { return brenlo::launch(argc, argv); }
