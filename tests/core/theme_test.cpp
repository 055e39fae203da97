/*
 * Checks how the theme is read, applied and shown in the menu marks. The fixture class records
 * emitted events in steps, and the test of apply_theme() adds its mark callbacks to the same list,
 * so one comparison proves the order across both. Reading goes through route() as a command would,
 * not by a direct call.
 */
#include "core/theme.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.emit = [this](const std::string& name, const JsonText& payload) {
            // The payload is JSON text, so a theme name shows up in the steps with its quotes.
            steps.push_back("event " + name + " " + payload.text);
        };
    }

    Answer get_theme_command() {
        // Starts as a failure, so a handler that never answers is caught by the callers' check of
        // ok.
        Answer answer{false, nullptr, "not answered"};
        EXPECT_TRUE(
            route(theme_commands(), app, "get_theme", Json::object(), [&](Answer a) { answer = std::move(a); }));
        return answer;
    }

    testing::Fixture fixture;
    // A reference into fixture, which must therefore be declared first.
    AppContext& app = fixture.app;
    std::vector<std::string> steps;
};

TEST_F(ThemeTest, GetThemeAnswersTheStoredTextAsAString) {
    Answer fresh = get_theme_command();
    ASSERT_TRUE(fresh.ok);
    EXPECT_EQ(fresh.value, OrderedJson("system"));
    EXPECT_FALSE(std::filesystem::exists(fixture.file)) << "reading writes nothing";

    // Empty and unknown texts come back just as stored; reading does not check them against the
    // known themes.
    for (const char* stored : {"dark", "", "sepia"}) {
        store::save_theme(app, stored);
        Answer answer = get_theme_command();
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, OrderedJson(stored));
    }
}

TEST_F(ThemeTest, ApplySavesThenMarksThenTellsTheWindows) {
    // Reading the store inside the callback shows that the theme was already saved when the marks
    // are set.
    auto marks = [this](const ThemeMarks& m) {
        steps.push_back(std::string("marks ") + (m.light ? "L" : "-") + (m.dark ? "D" : "-") + (m.system ? "S" : "-") +
                        " stored " + store::load_theme(app));
    };
    apply_theme(app, "dark", marks);
    // Applying the same theme again repeats both steps instead of being skipped.
    apply_theme(app, "dark", marks);
    apply_theme(app, "system", marks);
    apply_theme(app, "light", marks);
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "marks -D- stored dark",
                         R"(event theme-changed "dark")",
                         "marks -D- stored dark",
                         R"(event theme-changed "dark")",
                         "marks --S stored system",
                         R"(event theme-changed "system")",
                         "marks L-- stored light",
                         R"(event theme-changed "light")",
                     }));
    EXPECT_EQ(get_theme(app), "light");
}

TEST(ThemeMarks, CheckExactlyTheMatchingItem) {
    EXPECT_EQ(theme_marks("light"), (ThemeMarks{true, false, false}));
    EXPECT_EQ(theme_marks("dark"), (ThemeMarks{false, true, false}));
    EXPECT_EQ(theme_marks("system"), (ThemeMarks{false, false, true}));
    EXPECT_EQ(theme_marks(""), (ThemeMarks{}));
    // Matching is case-sensitive, and a text that matches nothing leaves all three marks off.
    EXPECT_EQ(theme_marks("Dark"), (ThemeMarks{}));
}

} // namespace
} // namespace brenlo
