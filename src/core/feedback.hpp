#pragma once
// A short note to the maker's feedback service: one HTTPS POST of a JSON body
// with a bearer token, sent once, never stored.
#include <chrono>
#include <cstddef>
#include <string>

#include "base/result.hpp"
#include "core/context.hpp"
#include "core/records.hpp"
#include "core/router.hpp"

namespace brenlo {

inline constexpr const char* feedback_empty_text = "Feedback was empty.";
// A note may be as long as a thought, counted the same way.
inline constexpr std::size_t feedback_limit = text_limit;
// The service's answer is read up to this size; beyond it the call fails.
inline constexpr std::size_t max_feedback_reply_bytes = 64 << 10;

struct FeedbackSettings {
    std::string endpoint; // the service's origin; the note goes to it as it stands
    std::string token;    // never logged or shown
    std::string ca_file;  // an extra certificate to trust; empty: the system's
    // Where the person may send a note instead, for a build without a
    // service: an address or a line of text, shown as it stands.
    std::string elsewhere;
    std::chrono::seconds connect_timeout{10};
    // The longest wait for the service's next byte.
    std::chrono::seconds read_timeout{20};
};

// The settings the program was built with. Where `source` lets it (a build
// made for tests), each is replaced at run time by the environment variable
// BRENLO_FEEDBACK_URL, BRENLO_FEEDBACK_TOKEN, BRENLO_FEEDBACK_CA_FILE or
// BRENLO_FEEDBACK_ELSEWHERE when it is set.
FeedbackSettings feedback_settings(SettingsSource source = built_settings_source());

// Whether the settings can carry a note at all, or the text of why not.
Status feedback_service_ready(const FeedbackSettings& settings);

// What the page is told before a note is written: whether this build can
// send one, and where else to send it when it cannot.
struct FeedbackService {
    bool available = false;
    std::string elsewhere; // only when not available; empty: the build names no place
};
FeedbackService feedback_service(const FeedbackSettings& settings);

OrderedJson to_json(const FeedbackService& service);
Answer answer_from(const AppContext& app, const FeedbackService& service);
template <>
struct answer_type_of<FeedbackService> : std::integral_constant<AnswerType, AnswerType::feedback_service> {};

struct FeedbackPayload {
    std::string message;
    std::string type;
    std::string app_version;
    std::string os;
    std::string locale;
    std::string install_id;
    std::string ts;

    bool operator==(const FeedbackPayload&) const = default;
};

OrderedJson to_json(const FeedbackPayload& payload);
// Compact UTF-8 JSON: no spaces, characters outside ASCII written as themselves.
std::string feedback_body(const FeedbackPayload& payload);

// "0.1.0".
std::string app_version();

// Sends the note; fails with the text of what went wrong unless the service
// took it. A blank note sends nothing and makes no installation id.
Status send_feedback(const AppContext& app, const FeedbackSettings& settings, const std::string& message,
                     const std::string& kind, const std::string& locale);

// send_feedback, run through app.run_async and answered through app.post_main,
// and get_feedback_service. Without settings, they are read with
// feedback_settings() at each call.
CommandTable feedback_commands();
CommandTable feedback_commands(const FeedbackSettings& settings);

} // namespace brenlo
