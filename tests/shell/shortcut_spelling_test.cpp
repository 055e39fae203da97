// A shortcut written for each reader of it: the person, GTK and GNOME's
// settings, the desktop portal. The portal and GNOME take the text as keys, so
// a modifier out of order or misspelled binds other keys or none.
#include <gtest/gtest.h>

#include "shell/gtk/shortcut_linux.hpp"

namespace brenlo {
namespace {

TEST(ShortcutSpelling, WritesEveryModifierInOneOrderForEachReader) {
    struct Case {
        Shortcut shortcut;
        const char* label;
        const char* accelerator;
        const char* trigger;
    };
    const unsigned all = Shortcut::primary | Shortcut::alt | Shortcut::shift | Shortcut::super;
    const Case cases[] = {
        {{Shortcut::shift | Shortcut::primary, "space"},
         "Ctrl+Shift+Space",
         "<Control><Shift>space",
         "CTRL+SHIFT+space"},
        {{all, "k"}, "Ctrl+Alt+Shift+Super+K", "<Control><Alt><Shift><Super>k", "CTRL+ALT+SHIFT+LOGO+k"},
        {{0, "F8"}, "F8", "F8", "F8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spell_shortcut(c.shortcut, KeySpelling::label), c.label);
        EXPECT_EQ(spell_shortcut(c.shortcut, KeySpelling::accelerator), c.accelerator);
        EXPECT_EQ(spell_shortcut(c.shortcut, KeySpelling::trigger), c.trigger);
    }
    EXPECT_EQ(linux_modifier_label(Shortcut::primary), "Ctrl");
    EXPECT_EQ(linux_modifier_label(Shortcut::primary | Shortcut::shift), "");
}

TEST(ShortcutSpelling, ReadsGdksMaskLeavingOtherModifiersOut) {
    EXPECT_EQ(shortcut_modifiers(GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)),
              Shortcut::primary | Shortcut::shift);
    EXPECT_EQ(shortcut_modifiers(GdkModifierType(GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_LOCK_MASK | GDK_MOD2_MASK)),
              Shortcut::alt | Shortcut::super);
    EXPECT_EQ(shortcut_modifiers(GdkModifierType(0)), 0u);
}

} // namespace
} // namespace brenlo
