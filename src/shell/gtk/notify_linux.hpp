#pragma once
// Desktop notifications through libnotify, the freedesktop notification
// service. Both functions are called on the main thread and return at once.
#include <string>

namespace brenlo {

// Readies libnotify under the application's name. It says nothing to the
// service yet, so it is safe anywhere, start-up included.
void prepare_notifications(const std::string& app_name);

// Posts a notification with a title and a body and nothing else: no actions,
// no sound. Where no service answers, nothing is shown and nothing is said.
void post_notification(const std::string& app_name, const std::string& title, const std::string& body);

} // namespace brenlo
