/*
 * Checks, builds and sends a feedback note, and offers this as two commands. Settings come from
 * the build or, where permitted, the environment; feedback_service_ready judges them both for the
 * query about availability and before a send. send_feedback then fills a payload, turns it into
 * JSON and posts it through http_send, reporting failures as text. commands_on receives a function
 * that supplies settings, which lets the same table serve fixed settings and ones read at each
 * call.
 */
#include "core/feedback.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "core/http.hpp"
#include "core/platform.hpp"
#include "core/store.hpp"
#include "core/text.hpp"
#include "core/timestamp.hpp"

#include "core/feedback_build.hpp" // the build's feedback service, written by CMake

// Set by the build for this file alone.
#ifndef BRENLO_APP_VERSION
#error "BRENLO_APP_VERSION must be defined by the build"
#endif

namespace brenlo {
namespace {

// Bytes outside ASCII fail whether char is signed or not: they are either negative or above 0x7f.
// An empty text passes, so emptiness has to be tested separately.
bool is_visible_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// RFC 6750's token68: letters, digits and -._~+/ with '=' at the end.
bool is_header_token(std::string_view token) {
    // Finds the last character that is not '='. For "ab==" that is index 1, so only "ab" is
    // checked; in "a=b" the '=' lies inside the checked part and is refused. An empty token, or
    // one of '=' alone, has no such character.
    const std::size_t padding = token.find_last_not_of('=');
    if (padding == std::string_view::npos) return false;
    return std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(padding) + 1, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~' || c == '+' || c == '/';
    });
}

// As long as a thought may be, refused before anything is sent.
CommandTable commands_on(const std::function<FeedbackSettings()>& settings) {
    return {
        bind_blocking(
            "send_feedback", "Sending the feedback",
            [settings](const AppContext& app, const std::string& message, const std::string& kind,
                       const std::string& locale) { return send_feedback(app, settings(), message, kind, locale); },
            text_arg("message", feedback_limit), text_arg("kind"), text_arg("locale")),
        bind_command("get_feedback_service", [settings](const AppContext&) { return feedback_service(settings()); }),
    };
}

} // namespace

FeedbackSettings feedback_settings(SettingsSource source) {
    FeedbackSettings settings;
    settings.endpoint = build_setting("BRENLO_FEEDBACK_URL", BRENLO_BUILD_FEEDBACK_URL, source);
    settings.token = build_setting("BRENLO_FEEDBACK_TOKEN", BRENLO_BUILD_FEEDBACK_TOKEN, source);
    // The build supplies no certificate file, so without an override this stays empty.
    settings.ca_file = build_setting("BRENLO_FEEDBACK_CA_FILE", "", source);
    settings.elsewhere = build_setting("BRENLO_FEEDBACK_ELSEWHERE", BRENLO_BUILD_FEEDBACK_ELSEWHERE, source);
    return settings;
}

// Missing settings are reported before malformed ones, and the messages never quote the token or
// the address.
Status feedback_service_ready(const FeedbackSettings& settings) {
    if (settings.endpoint.empty() || settings.token.empty()) {
        return Error{"No feedback service is configured."};
    }
    // A line break in either would add a header of its own to the request.
    if (!is_header_token(settings.token)) {
        return Error{"The feedback token holds characters that a token cannot hold."};
    }
    if (!is_visible_ascii(settings.endpoint)) {
        return Error{"The feedback address holds a space or a control character."};
    }
    return {};
}

FeedbackService feedback_service(const FeedbackSettings& settings) {
    if (feedback_service_ready(settings)) return {true, {}};
    // Trimming makes a text of blanks count as empty, which to_json then leaves out. The reason
    // why the service is not ready is dropped here.
    return {false, std::string(trim_unicode(settings.elsewhere))};
}

OrderedJson to_json(const FeedbackService& service) {
    OrderedJson json = OrderedJson::object();
    json["available"] = service.available;
    if (!service.available && !service.elsewhere.empty()) json["elsewhere"] = service.elsewhere;
    return json;
}

Answer answer_from(const AppContext&, const FeedbackService& service) {
    return Answer{true, JsonText(to_json(service)), {}};
}

std::string app_version() { return BRENLO_APP_VERSION; }

// These keys are what the service receives and differ from the field names in places: app_version
// is sent as "appVersion", for example.
OrderedJson to_json(const FeedbackPayload& payload) {
    OrderedJson json = OrderedJson::object();
    json["message"] = payload.message;
    json["type"] = payload.type;
    json["appVersion"] = payload.app_version;
    json["os"] = payload.os;
    json["locale"] = payload.locale;
    json["installId"] = payload.install_id;
    json["ts"] = payload.ts;
    return json;
}

std::string feedback_body(const FeedbackPayload& payload) {
    // Invalid UTF-8 cannot come from the page's JSON; replacing it keeps dump from throwing.
    return to_json(payload).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Status send_feedback(const AppContext& app, const FeedbackSettings& settings, const std::string& message,
                     const std::string& kind, const std::string& locale) {
    // Both refusals come before store::install_id, so neither a blank note nor a build without a
    // usable service asks for an installation id.
    const std::string_view note = trim_unicode(message);
    if (note.empty()) return Error{feedback_empty_text};
    if (auto ready = feedback_service_ready(settings); !ready) return ready;

    FeedbackPayload payload;
    payload.message = std::string(note);
    // A blank kind becomes "general"; any other is sent untrimmed, unlike the message.
    payload.type = trim_unicode(kind).empty() ? "general" : kind;
    payload.app_version = app_version();
    payload.os = build_os_text();
    payload.locale = locale;
    payload.install_id = store::install_id(app);
    payload.ts = format_timestamp(app.now());

    HttpRequest request =
        json_post(settings.endpoint, feedback_body(payload), {{"Authorization", "Bearer " + settings.token}});
    request.connect_timeout = settings.connect_timeout;
    request.read_timeout = settings.read_timeout;
    request.ca_file = settings.ca_file;
    // The answer's body means nothing here; a service that sends a flood is
    // cut off rather than held in memory.
    request.max_body_bytes = max_feedback_reply_bytes;

    const auto response = http_send(request);
    if (!response) return Error{"The feedback could not be sent: " + response.error()};
    // http_send reports success for any final HTTP status, so refusals by the service must be
    // recognised here: 404 is an error, while 204 counts as taken.
    if (response->status >= 400) {
        return Error{"The feedback service answered with status " + std::to_string(response->status) + "."};
    }
    return {};
}

CommandTable feedback_commands() {
    return commands_on([] { return feedback_settings(); });
}

CommandTable feedback_commands(const FeedbackSettings& settings) {
    // The lambda holds its own copy, so the table may outlive the settings passed in.
    return commands_on([settings] { return settings; });
}

} // namespace brenlo
