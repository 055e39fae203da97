#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "core/tasks.hpp"
#include "host/fake_shell.hpp"
#include "host/host.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

struct PageEventsTest : ::testing::Test {
    FakeShell shell;
    Host host{app_config()};

    void SetUp() override {
        static std::atomic<int> counter{0};
        folder = std::filesystem::temp_directory_path() /
                 ("brenlo-page-events-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
        host.app.store = make_store(folder / "tuvio.json");
        setup(host, shell);
        shell.events.clear();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    Answer emit(const std::string& event, const nlohmann::json& payload) {
        std::optional<Answer> answer;
        handle_page_call(host, shell, "main", "shell:event.emit", {{"event", event}, {"payload", payload}},
                         [&](Answer given) { answer = std::move(given); });
        return answer.value_or(Answer{false, nullptr, "no answer"});
    }

    std::filesystem::path folder;
};

// One page could otherwise paint a false state, switch a theme or open a
// sheet in every window.
TEST_F(PageEventsTest, APageCannotRaiseAnEventTheHostOwns) {
    const nlohmann::json forged_state = {
        {"currentTask", {{"id", "x"}, {"title", "forged"}, {"status", "active"}}},
        {"laterItems", nlohmann::json::array()},
        {"doneTasks", nlohmann::json::array()},
    };
    const std::pair<const char*, nlohmann::json> owned[] = {
        {"state-changed", forged_state}, {"theme-changed", "dark"},  {"capture-opened", nullptr},
        {"open-review", nullptr},        {"open-feedback", nullptr}, {"save-status", {{"ok", false}}},
    };
    for (const auto& [event, payload] : owned) {
        const Answer answer = emit(event, payload);
        EXPECT_FALSE(answer.ok) << event;
        EXPECT_NE(answer.error.find(event), std::string::npos) << answer.error;
    }
    EXPECT_TRUE(shell.events.empty());

    // Its own events still go to every window, names close to the host's too.
    for (const char* event : {"page-note", "state-changed-by-page", "State-Changed"}) {
        EXPECT_TRUE(emit(event, 1).ok) << event;
    }
    ASSERT_EQ(shell.events.size(), 3u);
    EXPECT_EQ(shell.events[0].first, "page-note");
}

// Whatever the host raises in its everyday work, a page may not raise: a
// name the host starts to use without adding it to the rule fails here.
TEST_F(PageEventsTest, EveryEventTheHostRaisesIsRefusedFromAPage) {
    handle_page_call(host, shell, "main", "add_later_item", {{"text", "a thought"}}, [](Answer) {});
    for (const char* id : {"review", "capture", "feedback", "theme_dark", "theme_system"}) {
        handle_menu_event(host, shell, id);
    }
    std::set<std::string> raised;
    for (const auto& event : shell.events) raised.insert(event.first);
    EXPECT_GE(raised.size(), 5u) << "state, review, capture, feedback and theme";
    for (const std::string& event : raised) {
        EXPECT_FALSE(emit(event, nullptr).ok) << event;
    }
}

// The host's own events are unaffected: a command still tells every window.
TEST_F(PageEventsTest, TheHostStillRaisesItsOwnEvents) {
    std::optional<Answer> answer;
    handle_page_call(host, shell, "main", "add_later_item", {{"text", "a thought"}},
                     [&](Answer given) { answer = std::move(given); });
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error : "no answer");
    ASSERT_FALSE(shell.events.empty());
    EXPECT_EQ(shell.events.back().first, event_state_changed);
}

// A state is copied whole into each page that is sent it, thousands of
// thoughts at a time: the capture panel, which never shows it, is not sent it,
// and still hears what it follows.
TEST(WindowEvents, TheCapturePanelIsNotSentTheStateAndHearsTheRest) {
    const auto& windows = app_config().windows;
    const auto window = [&](const char* label) {
        return *std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.label == label; });
    };
    EXPECT_FALSE(hears(window("capture"), event_state_changed));
    for (const char* event : {"theme-changed", "capture-opened", "shortcut-changed"}) {
        EXPECT_TRUE(hears(window("capture"), event)) << event;
    }
    for (const char* event : {event_state_changed, "theme-changed", "open-review", "save-status"}) {
        EXPECT_TRUE(hears(window("main"), event)) << event;
    }
}

} // namespace
} // namespace brenlo
