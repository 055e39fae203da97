#pragma once
// The events the host raises to the pages, by name. The page's names for them
// are written from this list (src/tools/command_list.cpp), and a window's
// definition names the ones it does not hear from here.
#include <array>
#include <string_view>

namespace brenlo {

inline constexpr const char* event_state_changed = "state-changed";
inline constexpr const char* event_theme_changed = "theme-changed";
inline constexpr const char* event_capture_opened = "capture-opened";
inline constexpr const char* event_open_review = "open-review";
inline constexpr const char* event_open_feedback = "open-feedback";
inline constexpr const char* event_save_status = "save-status";
inline constexpr const char* event_shortcut_changed = "shortcut-changed";

// A page may raise events of its own, but never under these names: one page
// could otherwise paint a false state, or open a sheet, in every window. A
// name the host starts to raise belongs here.
inline constexpr std::array<std::string_view, 7> host_events = {
    event_state_changed, event_theme_changed, event_capture_opened,   event_open_review,
    event_open_feedback, event_save_status,   event_shortcut_changed,
};

} // namespace brenlo
