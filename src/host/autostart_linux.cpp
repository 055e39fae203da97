// Start at Login: an XDG autostart entry that starts Brenlo in the background
// when the person logs in, and the tray menu's check item that follows it.
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/atomic_file.hpp"
#include "host/host.hpp"

namespace brenlo {

namespace fs = std::filesystem;

namespace {

// One argument of an Exec line: quoted, with the characters the quoting
// reserves escaped, and `%` doubled so it is not read as a field code.
std::string quoted_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// The escapes every string value of a desktop entry goes through, applied
// after the Exec quoting: this is why a backslash in a path is written four
// times.
std::string escaped_value(std::string_view value) {
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

fs::path default_autostart_file() {
    // Per the XDG base directory rules a relative XDG_CONFIG_HOME is invalid and ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && fs::path(config).is_absolute()) return fs::path(config) / "autostart" / autostart_name;
    const char* home = std::getenv("HOME");
    if (home != nullptr && fs::path(home).is_absolute()) {
        return fs::path(home) / ".config" / "autostart" / autostart_name;
    }
    return {};
}

fs::path running_program() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // This is the desktop program that `brenlo` became by exec: the entry
    // names `brenlo`, beside it in a build or in the install folder's bin.
    if (program.filename() != "brenlo-app") return program;
    const fs::path folder = program.parent_path();
    for (const fs::path& launcher : {folder / "brenlo", folder.parent_path().parent_path() / "bin" / "brenlo"}) {
        if (fs::is_regular_file(launcher, error)) return launcher;
    }
    return program;
}

std::string desktop_exec_line(const fs::path& program) {
    return escaped_value(quoted_argument(program.string()) + " " + background_argument);
}

std::string autostart_entry(const fs::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brenlo\n"
           "Comment=Keeps the capture shortcut ready from the moment you log in\n"
           "Exec=" +
           desktop_exec_line(program) +
           "\n"
           "Icon=app.brenlo\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool starts_at_login(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return false;
    // An entry the person switched off in their desktop's settings stays,
    // marked hidden or disabled; it starts nothing.
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (!line.empty() && line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    return true;
}

Status set_start_at_login(const Host& host, bool on) {
    if (host.autostart_file.empty()) return Error{"neither XDG_CONFIG_HOME nor HOME is set"};
    if (on) {
        if (host.program.empty()) return Error{"the running program's own path cannot be read"};
        std::error_code error;
        fs::create_directories(host.autostart_file.parent_path(), error);
        if (error) return Error{"cannot make " + host.autostart_file.parent_path().string() + ": " + error.message()};
        return write_file_atomically(host.autostart_file, autostart_entry(host.program));
    }
    std::error_code error;
    fs::remove(host.autostart_file, error);
    if (error) return Error{"cannot remove " + host.autostart_file.string() + ": " + error.message()};
    return {};
}

void show_start_at_login(Host& host, Shell& shell) {
    shell.set_menu_checked(autostart_item, starts_at_login(host.autostart_file));
}

void toggle_start_at_login(Host& host, Shell& shell) {
    const bool on = !starts_at_login(host.autostart_file);
    if (const Status done = set_start_at_login(host, on); !done) {
        shell.notify(on ? "Brenlo can't start at login" : "Brenlo can't stop starting at login", done.error());
    }
    // The desktop flipped the mark with the click; it shows what the file says.
    show_start_at_login(host, shell);
}

void watch_start_at_login(Host& host, Shell& shell) {
    if (host.autostart_file.empty()) return;
    shell.watch_file(host.autostart_file.string(), [&host, &shell] { show_start_at_login(host, shell); });
}

} // namespace brenlo
