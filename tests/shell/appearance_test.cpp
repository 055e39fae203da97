/*
 * Checks how light or dark is settled in two steps: a desktop's raw answer, a portal number or a
 * GNOME setting string, becomes a DesktopScheme, and that scheme is then weighed with the stored
 * preference and the theme's own darkness to give one yes or no. Both steps are tested on literals
 * alone, so no running desktop is needed.
 */
#include <gtest/gtest.h>

#include "shell/gtk/appearance_linux.hpp"

namespace brenlo {
namespace {

TEST(Appearance, ThePortalsNumberAndGnomesSettingNameTheDesktopsScheme) {
    EXPECT_EQ(desktop_scheme_of(0u), DesktopScheme::unstated);
    EXPECT_EQ(desktop_scheme_of(1u), DesktopScheme::dark);
    EXPECT_EQ(desktop_scheme_of(2u), DesktopScheme::light);
    EXPECT_EQ(desktop_scheme_of(3u), DesktopScheme::unstated) << "a value from a later portal states nothing";
    EXPECT_EQ(desktop_scheme_of(std::string_view("prefer-dark")), DesktopScheme::dark);
    EXPECT_EQ(desktop_scheme_of(std::string_view("prefer-light")), DesktopScheme::light);
    EXPECT_EQ(desktop_scheme_of(std::string_view("default")), DesktopScheme::unstated);
}

TEST(Appearance, ThePersonsChoiceStandsAndOtherwiseTheDesktopsThenItsTheme) {
    struct Case {
        const char* preference;
        DesktopScheme desktop;
        bool theme_dark;
        bool dark;
    };
    // The first two rows set desktop and theme both against the preference, so only the preference
    // can give the result. In the others the theme counts only while the desktop's scheme is
    // unstated.
    const Case cases[] = {
        {"dark", DesktopScheme::light, false, true},
        {"light", DesktopScheme::dark, true, false},
        {"system", DesktopScheme::dark, false, true}, // GNOME's "Dark" style with the Adwaita theme
        {"system", DesktopScheme::light, true, false},
        {"system", DesktopScheme::unstated, true, true}, // no portal: the GTK theme as before
        {"system", DesktopScheme::unstated, false, false},
        {"", DesktopScheme::dark, false, true}, // a stored text that names no look is the desktop's
        {"sepia", DesktopScheme::unstated, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolves_dark(c.preference, c.desktop, c.theme_dark), c.dark)
            << c.preference << " " << static_cast<int>(c.desktop) << " " << c.theme_dark;
    }
}

} // namespace
} // namespace brenlo
