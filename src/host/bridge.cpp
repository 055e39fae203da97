// What a page may call: the host's commands, and the shell operations that
// the configuration grants. A refused operation does nothing.
#include <algorithm>
#include <iterator>
#include <string_view>
#include <thread>

#include "core/tasks.hpp"
#include "core/theme.hpp"
#include "core/update_service.hpp"
#include "host/host.hpp"

namespace brenlo {

namespace {

constexpr std::string_view shell_prefix = "shell:";

// The events the host raises itself. A page may raise events of its own, but
// never under these names: one page could otherwise paint a false state, or
// open a sheet, in every window. A name the host starts to raise belongs here.
constexpr std::string_view host_events[] = {
    event_state_changed, event_theme_changed, event_capture_opened,   event_open_review,
    event_open_feedback, "save-status",       event_shortcut_changed,
};

bool is_host_event(std::string_view name) {
    return std::find(std::begin(host_events), std::end(host_events), name) != std::end(host_events);
}

PageAnswer refused(std::string_view operation) {
    return {false, nullptr, "The page may not call " + std::string(operation) + "."};
}

void check_for_update(Host& host, Shell& shell, const PageReply& reply) {
    std::string version = host.config.version;
    std::thread([&host, &shell, reply, version] {
        UpdateSettings settings = update_settings_from_build();
        Result<std::optional<Release>> found = brenlo::check_for_update(settings, version);
        shell.post_main([&host, reply, found = std::move(found)]() mutable {
            if (!found) {
                reply({false, nullptr, found.error()});
                return;
            }
            if (!found->has_value()) {
                reply({true, nullptr, {}});
                return;
            }
            host.offered_update = std::make_unique<Release>(**found);
            reply({true, to_json(**found), {}});
        });
    }).detach();
}

void install_update(Host& host, Shell& shell, const PageReply& reply) {
    if (!host.offered_update) {
        reply({false, nullptr, "No update has been offered; check for one first."});
        return;
    }
    Release release = *host.offered_update;
    std::thread([&shell, reply, release] {
        UpdateSettings settings = update_settings_from_build();
        Result<Installed> installed = download_and_install(settings, release);
        shell.post_main([reply, installed = std::move(installed)] {
            if (installed) {
                reply({true, nullptr, {}});
            } else {
                reply({false, nullptr, installed.error()});
            }
        });
    }).detach();
}

void shell_operation(Host& host, Shell& shell, const std::string& label, std::string_view operation,
                     const nlohmann::json& args, const PageReply& reply) {
    const PageAnswer done{true, nullptr, {}};
    if (operation == "app.info") {
        const OrderedJson info = {{"name", host.config.product_name},
                                  {"version", host.config.version},
                                  {"identifier", host.config.identifier}};
        reply({true, info, {}});
    } else if (operation == "app.name") {
        reply({true, OrderedJson(host.config.product_name), {}});
    } else if (operation == "app.version") {
        reply({true, OrderedJson(host.config.version), {}});
    } else if (operation == "app.identifier") {
        reply({true, OrderedJson(host.config.identifier), {}});
    } else if (operation == "window.label") {
        reply({true, OrderedJson(label), {}});
    } else if (operation == "window.title") {
        for (const WindowDefinition& window : host.config.windows) {
            if (window.label == label) return reply({true, OrderedJson(window.title), {}});
        }
        reply({true, OrderedJson(""), {}});
    } else if (operation == "shortcut.label") {
        // A page may load after the desktop said which keys it bound.
        reply({true, OrderedJson(capture_shortcut_label(host, shell)), {}});
    } else if (operation == "window.start_dragging") {
        shell.start_dragging(label);
        reply(done);
    } else if (operation == "event.listen" || operation == "event.unlisten") {
        // The page keeps its listeners itself; every event reaches every window.
        reply(done);
    } else if (operation == "event.emit") {
        auto event = args.find("event");
        if (event == args.end() || !event->is_string()) {
            return reply({false, nullptr, "shell:event.emit needs an event name in \"event\"."});
        }
        if (is_host_event(event->get_ref<const std::string&>())) {
            return reply({false, nullptr, "The event " + event->get<std::string>() + " is raised by the host only."});
        }
        auto payload = args.find("payload");
        shell.emit(event->get<std::string>(),
                   payload == args.end() ? nlohmann::ordered_json() : nlohmann::ordered_json(*payload));
        reply(done);
    } else if (operation == "updater.check") {
        check_for_update(host, shell, reply);
    } else if (operation == "updater.download_and_install") {
        install_update(host, shell, reply);
    } else {
        reply({false, nullptr, "shell:" + std::string(operation) + " is not available here."});
    }
}

} // namespace

void handle_page_call(Host& host, Shell& shell, const std::string& label, const std::string& command,
                      const nlohmann::json& args, const PageReply& reply) {
    std::string_view name = command;
    if (name.starts_with(shell_prefix)) {
        std::string_view operation = name.substr(shell_prefix.size());
        if (!is_granted(host.config, operation)) return reply(refused(name));
        return shell_operation(host, shell, label, operation, args, reply);
    }
    bool taken = route(host.commands, host.app, name, args, [reply](Answer answer) {
        reply({answer.ok, std::move(answer.value), std::move(answer.error)});
    });
    if (!taken) reply({false, nullptr, not_taken_text(name)});
}

} // namespace brenlo
