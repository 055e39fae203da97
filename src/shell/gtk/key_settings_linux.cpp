// The desktop's own keyboard settings: which page a person binds a command
// on, and on GNOME, the binding Brenlo can find, follow and add itself.
#include <glib.h>

#include <string_view>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/key_settings_linux.hpp"

namespace brenlo {

namespace {

enum class Desktop { other, gnome, kde, xfce };

Desktop current_desktop() {
    const char* names = g_getenv("XDG_CURRENT_DESKTOP");
    if (names == nullptr) return Desktop::other;
    // A list such as "ubuntu:GNOME", most specific first.
    GStrvPtr list(g_strsplit(names, ":", -1));
    for (char** name = list.get(); *name != nullptr; ++name) {
        if (g_ascii_strcasecmp(*name, "GNOME") == 0) return Desktop::gnome;
        if (g_ascii_strcasecmp(*name, "KDE") == 0) return Desktop::kde;
        if (g_ascii_strcasecmp(*name, "XFCE") == 0) return Desktop::xfce;
    }
    return Desktop::other;
}

std::string settings_page(Desktop desktop) {
    switch (desktop) {
    case Desktop::gnome:
        return "Settings \u2192 Keyboard \u2192 View and Customize Shortcuts \u2192 Custom Shortcuts";
    case Desktop::kde:
        return "System Settings \u2192 Shortcuts \u2192 Add New \u2192 Command or Script";
    case Desktop::xfce:
        return "Settings \u2192 Keyboard \u2192 Application Shortcuts";
    case Desktop::other:
        break;
    }
    return {};
}

// `brenlo`, which this desktop program (brenlo-app) was started through and
// which hands a key binding's command over without loading GTK: beside it in a
// build, in the install folder's bin/ otherwise.
std::string own_path() {
    GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
    if (!path) return "brenlo";
    GCharPtr folder(g_path_get_dirname(path.get()));
    GCharPtr name(g_path_get_basename(path.get()));
    if (std::string_view(name.get()) != "brenlo-app") return path.get();
    for (const char* relative : {"brenlo", "../../bin/brenlo"}) {
        GCharPtr launcher(g_build_filename(folder.get(), relative, nullptr));
        GCharPtr canonical(g_canonicalize_filename(launcher.get(), nullptr));
        if (g_file_test(canonical.get(), G_FILE_TEST_IS_REGULAR) &&
            g_file_test(canonical.get(), G_FILE_TEST_IS_EXECUTABLE)) {
            return canonical.get();
        }
    }
    return path.get();
}

std::string base_name(const std::string& path) {
    GCharPtr name(g_path_get_basename(path.c_str()));
    return name.get();
}

// Quoted only where the shell would split or change it, as a person writes it.
std::string shell_word(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789/._-+:@%,=") == std::string::npos;
    if (plain) return word;
    GCharPtr quoted(g_shell_quote(word.c_str()));
    return quoted.get();
}

std::string command_line(const std::string& program, const std::vector<std::string>& args) {
    std::string line = shell_word(program);
    for (const std::string& arg : args) line += " " + shell_word(arg);
    return line;
}

// The program as the person can type it: by its name where that finds this
// very program on the PATH, else by its path.
std::string typed_program(const std::string& path) {
    const std::string name = base_name(path);
    GCharPtr found(g_find_program_in_path(name.c_str()));
    if (!found) return path;
    GCharPtr real_found(g_canonicalize_filename(found.get(), nullptr));
    GCharPtr resolved(g_file_read_link(real_found.get(), nullptr));
    const std::string target = resolved ? resolved.get() : real_found.get();
    return target == path || std::string(real_found.get()) == path ? name : path;
}

} // namespace

bool command_runs(const std::string& command, const std::vector<std::string>& program_names,
                  const std::vector<std::string>& args) {
    int count = 0;
    char** words = nullptr;
    if (!g_shell_parse_argv(command.c_str(), &count, &words, nullptr)) return false;
    GStrvPtr owned(words);
    std::vector<std::string> argv(words, words + count);
    std::size_t at = 0;
    // `env NAME=VALUE … program`, as a person writes it to give the command a
    // setting of its own.
    if (at < argv.size() && base_name(argv[at]) == "env") {
        ++at;
        while (at < argv.size() && argv[at].find('=') != std::string::npos && argv[at][0] != '/') ++at;
    }
    if (at >= argv.size()) return false;
    const std::string program = base_name(argv[at]);
    bool named = false;
    for (const std::string& name : program_names) named = named || program == name;
    return named && std::vector<std::string>(argv.begin() + static_cast<std::ptrdiff_t>(at) + 1, argv.end()) == args;
}

DesktopKeys::DesktopKeys() : program_(own_path()) {
    program_names_ = {base_name(program_), "brenlo"};
    if (current_desktop() == Desktop::gnome) gnome_ = GnomeCustomKeys::open();
}

DesktopKeys::~DesktopKeys() = default;

KeySettings DesktopKeys::settings(const std::vector<std::string>& args) const {
    return {gnome_ != nullptr, settings_page(current_desktop()), command_line(typed_program(program_), args)};
}

void DesktopKeys::follow(const std::vector<std::string>& args, std::function<void(const std::string& keys)> changed) {
    if (!gnome_) return changed({});
    gnome_->follow(
        [names = program_names_, args](const std::string& command) { return command_runs(command, names, args); },
        std::move(changed));
}

CommandBound DesktopKeys::bind(const std::string& name, const std::vector<std::string>& args, const Shortcut& keys) {
    if (!gnome_) return {CommandBound::Outcome::failed, {}, {}, "This desktop's keyboard settings are not GNOME's."};
    return gnome_->bind(
        name, command_line(program_, args),
        [this, &args](const std::string& command) { return command_runs(command, program_names_, args); },
        gtk_accelerator(keys));
}

} // namespace brenlo
