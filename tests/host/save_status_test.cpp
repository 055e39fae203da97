/*
 * Follows one store through failing and working saves, and checks what the windows hear about it.
 * Page calls go in through handle_page_call, while the fake shell records the events that come
 * out. The steps build on each other: two changes fail to save, the obstacle is removed, and a
 * third change writes them all.
 */
#include <gtest/gtest.h>

#include "host/fake_shell.hpp"
#include "host/host.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

using test::FakeShell;

// Every window learns when changes stop reaching the store file and why, before
// the answer of the change that failed, and again once a save succeeds.
TEST(SaveStatus, WindowsAreToldWhenSavingFailsAndWhenItWorksAgain) {
    testing::TempFolder folder;
    const auto file = folder.path() / "app.brenlo" / "tuvio.json";
    FakeShell shell;
    Host host{app_config()};
    host.app.store = make_store(file);
    setup(host, shell);
    const auto call = [&](const std::string& command, nlohmann::json args) {
        std::optional<Answer> answer;
        // The answer is noted in the shell's own log, so its place among the emitted events can be
        // compared. The callback writes to locals of this call, so it has to run before
        // handle_page_call returns.
        handle_page_call(host, shell, "main", command, args, [&](Answer given) {
            shell.log.push_back("answer " + command);
            answer = std::move(given);
        });
        return answer;
    };
    const auto status_events = [&] {
        std::vector<nlohmann::ordered_json> found;
        for (const auto& [name, payload] : shell.events) {
            if (name == "save-status") found.push_back(payload);
        }
        return found;
    };

    std::filesystem::create_directories(file); // a folder where the file should be
    shell.log.clear();
    auto answer = call("add_later_item", {{"text", "Milk"}});
    ASSERT_TRUE(answer && answer->ok);
    auto events = status_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["saved"], false);
    EXPECT_NE(events[0]["reason"].get<std::string>().find(file.string()), std::string::npos);
    const auto told = std::find(shell.log.begin(), shell.log.end(), "emit save-status");
    // A missing event would make told the end of the log, which is less than nothing, so this
    // fails then too.
    EXPECT_LT(told, std::find(shell.log.begin(), shell.log.end(), "answer add_later_item"));

    answer = call("get_save_status", nlohmann::json::object());
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->value.tree(), events[0]);
    call("add_later_item", {{"text", "Eggs"}});
    EXPECT_EQ(status_events().size(), 1u) << "told once, not at every failed save";

    std::filesystem::remove(file);
    call("add_later_item", {{"text", "Bread"}});
    events = status_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (nlohmann::ordered_json{{"saved", true}}));
    // Milk and Eggs were kept in memory while saving failed, so the save for Bread writes three
    // items.
    EXPECT_EQ(Json::parse(testing::read_file(file))["state"]["laterItems"].size(), 3u);
}

} // namespace
} // namespace brenlo
