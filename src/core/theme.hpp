#pragma once
// The appearance preference: "system", "light" or "dark", chosen in the menu
// and drawn by the page.
#include <functional>
#include <string>

#include "core/context.hpp"
#include "core/router.hpp"

namespace brenlo {

inline constexpr const char* theme_system = "system";
inline constexpr const char* theme_light = "light";
inline constexpr const char* theme_dark = "dark";

// Which of the menu's three check items is checked for a preference; a text
// that is none of the three values checks none.
struct ThemeMarks {
    bool light = false;
    bool dark = false;
    bool system = false;

    bool operator==(const ThemeMarks&) const = default;
};
ThemeMarks theme_marks(const std::string& theme);

// The stored preference, "system" when there is none.
std::string get_theme(const AppContext& app);

// Saves the choice, sets the menu's check marks through `set_marks`, and tells
// every window with `theme-changed`.
void apply_theme(const AppContext& app, const std::string& theme,
                 const std::function<void(const ThemeMarks&)>& set_marks);

// get_theme.
CommandTable theme_commands();

} // namespace brenlo
