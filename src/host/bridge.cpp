// What a page may call: the core's commands and the host's own through the
// router, and the shell operations in the table below, each only while the
// configuration grants it. A refused operation does nothing.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>

#include "core/tasks.hpp"
#include "core/theme.hpp"
#include "core/update_service.hpp"
#include "host/host.hpp"

namespace brenlo {

namespace {

// Answers a page's call by splitting on the name's prefix: handle_page_call checks a prefixed name
// against the grant and finds its handler in one constant table, and sends other names to the
// router. A handler gets the window's label and arguments in a ShellCall and answers through the
// reply callback, before it returns or, for the two updater operations, later on the main thread.
// Those two share host.offered_update: a check stores the release it finds there, and an install
// reads it, so a check has to succeed first.
constexpr std::string_view shell_prefix = "shell:";

// An exact match against the shared list. emit_event uses it to keep a page from raising an event
// that the other pages would take for the host's own.
bool is_host_event(std::string_view name) {
    return std::find(host_events.begin(), host_events.end(), name) != host_events.end();
}

Answer refused(std::string_view operation) {
    return {false, nullptr, "The page may not call " + std::string(operation) + "."};
}

// One call of a shell operation: which window's page made it, with what.
struct ShellCall {
    // References only, good for the length of the handler's call. Work that goes on after the
    // handler returns has to copy what it needs, as the updater handlers copy the version and the
    // release.
    Host& host;
    Shell& shell;
    const std::string& label;
    const nlohmann::json& args;
};
using ShellHandler = void (*)(const ShellCall& call, const Reply& reply);

void answer_with(const Reply& reply, const OrderedJson& value) { reply({true, value, {}}); }

void app_info(const ShellCall& call, const Reply& reply) {
    const AppConfig& config = call.host.config;
    answer_with(reply, {{"name", config.product_name}, {"version", config.version}, {"identifier", config.identifier}});
}

// The title comes from the configuration, looked up by label, not from the live window. A label
// the configuration does not list still gets a successful answer.
void window_title(const ShellCall& call, const Reply& reply) {
    for (const WindowDefinition& window : call.host.config.windows) {
        if (window.label == call.label) return answer_with(reply, window.title);
    }
    answer_with(reply, "");
}

void emit_event(const ShellCall& call, const Reply& reply) {
    const auto event = call.args.find("event");
    // The arguments may be JSON of another kind than an object; find then gives end(), so those
    // calls are refused here too. The string test has to come before get_ref, which throws on
    // another type.
    if (event == call.args.end() || !event->is_string()) {
        return reply({false, nullptr, "shell:event.emit needs an event name in \"event\"."});
    }
    const auto& name = event->get_ref<const std::string&>();
    if (is_host_event(name)) return reply({false, nullptr, "The event " + name + " is raised by the host only."});
    const auto payload = call.args.find("payload");
    // An event sent without a payload goes out with JSON null, so listeners can tell it from an
    // empty object.
    call.shell.emit(name, payload == call.args.end() ? OrderedJson() : OrderedJson(*payload));
    answer_with(reply, nullptr);
}

// The network work runs on a worker; the answer, and the release it offers,
// come back on the main thread.
void check_for_update(const ShellCall& call, const Reply& reply) {
    // The worker's Answer carries only JSON, so the Release itself travels in this shared slot:
    // the worker fills it before it returns, and the callback reads it afterwards. Shared
    // ownership keeps it alive after this function has returned.
    auto found = std::make_shared<std::optional<Release>>();
    auto check = [version = call.host.config.version, found] {
        Result<std::optional<Release>> checked = brenlo::check_for_update(update_settings_from_build(), version);
        if (!checked) return Answer{false, nullptr, checked.error()};
        *found = std::move(*checked);
        // Three outcomes reach the page: a failed check is an error, a check that found nothing is
        // a success with a default JsonText, and a found release is a success with its JSON.
        return Answer{true, *found ? JsonText(to_json(**found)) : JsonText(), {}};
    };
    answer_off_main(call.host.app, "Checking for an update", check, [&host = call.host, found, reply](Answer answer) {
        // Stored from the main thread, where install_update also reads it, so the pointer needs no
        // lock. A check that fails or finds nothing leaves an earlier offer in place.
        if (answer.ok && *found) host.offered_update = std::make_unique<Release>(**found);
        reply(std::move(answer));
    });
}

void install_update(const ShellCall& call, const Reply& reply) {
    if (!call.host.offered_update) return reply({false, nullptr, "No update has been offered; check for one first."});
    // The release is copied into the work, so a later check may replace the offer while the worker
    // still downloads.
    auto install = [release = *call.host.offered_update] {
        Result<Installed> installed = download_and_install(update_settings_from_build(), release);
        return installed ? Answer{true, nullptr, {}} : Answer{false, nullptr, installed.error()};
    };
    answer_off_main(call.host.app, "Installing the update", install, reply);
}

// "#rrggbb", as the page's style sheet writes its surfaces.
std::optional<Rgb> hex_colour(std::string_view text) {
    // The length test comes first because the indexes below run up to 6. Short forms such as
    // "#fff" are refused.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // For "#1a2b3c" the pairs start at indexes 1, 3 and 5 and give 1 * 16 + 10 = 26, 2 * 16 + 11 =
    // 43 and 3 * 16 + 12 = 60. The largest pair, "ff", gives 255, so the cast loses nothing.
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = digit(text[1 + 2 * i]);
        const int low = digit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{channels[0], channels[1], channels[2]};
}

void set_backdrop(const ShellCall& call, const Reply& reply) {
    const auto colour = call.args.find("colour");
    std::optional<Rgb> rgb;
    // A missing colour, one that is not a string and a malformed one all leave rgb unset and share
    // the one refusal below.
    if (colour != call.args.end() && colour->is_string()) rgb = hex_colour(colour->get_ref<const std::string&>());
    if (!rgb) return reply({false, nullptr, "shell:window.set_backdrop needs a colour \"#rrggbb\" in \"colour\"."});
    // The backdrop is a matter of looks: a missing window or a failed call is passed over, and the
    // page still gets a success.
    if (AppWindow* window = call.shell.window(call.label)) (void)window->set_backdrop(*rgb);
    answer_with(reply, nullptr);
}

// The name is kept without the prefix, as the grant is asked for it. The handler is a plain
// function pointer, so a lambda in the table cannot capture; what it needs comes in through the
// ShellCall.
struct ShellOperation {
    std::string_view name;
    ShellHandler run;
};

// Every shell operation the host answers. The configuration's grant names
// exactly these (a test holds them to it).
constexpr ShellOperation shell_operations[] = {
    {"app.info", app_info},
    {"app.name", [](const ShellCall& call, const Reply& reply) { answer_with(reply, call.host.config.product_name); }},
    {"app.version", [](const ShellCall& call, const Reply& reply) { answer_with(reply, call.host.config.version); }},
    {"app.identifier",
     [](const ShellCall& call, const Reply& reply) { answer_with(reply, call.host.config.identifier); }},
    // The page keeps its listeners itself; every event reaches every window.
    {"event.listen", [](const ShellCall&, const Reply& reply) { answer_with(reply, nullptr); }},
    {"event.unlisten", [](const ShellCall&, const Reply& reply) { answer_with(reply, nullptr); }},
    {"event.emit", emit_event},
    {"window.label", [](const ShellCall& call, const Reply& reply) { answer_with(reply, call.label); }},
    {"window.title", window_title},
    {"window.start_dragging",
     [](const ShellCall& call, const Reply& reply) {
         if (AppWindow* window = call.shell.window(call.label)) (void)window->start_dragging();
         answer_with(reply, nullptr);
     }},
    {"window.set_backdrop", set_backdrop},
    // A page may load after the desktop said which keys it bound.
    {"shortcut.label",
     [](const ShellCall& call, const Reply& reply) {
         // Asked anew on each call, since the keys can change while the program runs; null tells
         // the page to show none.
         const std::optional<std::string> label = capture_shortcut_label(call.host, call.shell);
         answer_with(reply, label ? OrderedJson(*label) : OrderedJson(nullptr));
     }},
    {"shortcut.fix",
     [](const ShellCall& call, const Reply& reply) { answer_with(reply, shortcut_fix(call.host, call.shell)); }},
    // Changes the desktop's own settings: only ever on the person's click.
    {"shortcut.bind",
     [](const ShellCall& call, const Reply& reply) { answer_with(reply, bind_capture_keys(call.host, call.shell)); }},
    {"updater.check", check_for_update},
    {"updater.download_and_install", install_update},
};

} // namespace

// The views point into the table's string literals, so they stay valid after the vector is gone.
std::vector<std::string_view> shell_operation_names() {
    std::vector<std::string_view> names;
    for (const ShellOperation& operation : shell_operations) names.push_back(operation.name);
    return names;
}

// The command holds the host by reference, so the table must not outlive it; Host keeps it as a
// member. The shell is tested when the command runs, because the table is built in Host's
// constructor, before setup sets the pointer. Without a shell the command succeeds and does
// nothing.
CommandTable host_commands(Host& host) {
    return {bind_command("close_capture", [&host](const AppContext&) -> Status {
        if (host.shell != nullptr) close_capture(*host.shell, host.prev_app);
        return {};
    })};
}

void handle_page_call(Host& host, Shell& shell, const std::string& label, const std::string& command,
                      const nlohmann::json& args, const Reply& reply) {
    const std::string_view name = command;
    if (name.starts_with(shell_prefix)) {
        // "shell:app.name" becomes "app.name", the form both the grant and the table use.
        const std::string_view operation = name.substr(shell_prefix.size());
        // The grant is tested before the table, so an operation that is not granted gets the same
        // refusal whether or not the table has it. The "not available" text below is for a granted
        // name without an entry.
        if (!is_granted(host.config, operation)) return reply(refused(name));
        const auto found = std::find_if(std::begin(shell_operations), std::end(shell_operations),
                                        [&](const ShellOperation& known) { return known.name == operation; });
        if (found == std::end(shell_operations)) {
            return reply({false, nullptr, "shell:" + std::string(operation) + " is not available here."});
        }
        return found->run(ShellCall{host, shell, label, args}, reply);
    }
    // When the router takes the command, the reply is its to give; a false return means it did
    // not, and the page is answered here so that its call does not stay open.
    if (!route(host.commands, host.app, name, args, reply)) reply({false, nullptr, not_taken_text(name)});
}

} // namespace brenlo
