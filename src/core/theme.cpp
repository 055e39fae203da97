/*
 * Reads the theme through the store and carries a new choice outward in a fixed order: saved
 * first, then shown in the menu, then announced to the pages.
 */
#include "core/theme.hpp"

#include "base/page_events.hpp"
#include "core/store.hpp"

namespace brenlo {

ThemeMarks theme_marks(const std::string& theme) {
    return ThemeMarks{theme == theme_light, theme == theme_dark, theme == theme_system};
}

std::string get_theme(const AppContext& app) { return store::load_theme(app); }

void apply_theme(const AppContext& app, const std::string& theme,
                 const std::function<void(const ThemeMarks&)>& set_marks) {
    store::save_theme(app, theme);
    // Calling an empty std::function throws, so this test lets a caller without a menu pass one.
    if (set_marks) {
        set_marks(theme_marks(theme));
    }
    if (app.emit) {
        app.emit(event_theme_changed, OrderedJson(theme));
    }
}

CommandTable theme_commands() { return {bind_command("get_theme", get_theme)}; }

} // namespace brenlo
