#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/router.hpp"
#include "core/store.hpp"
#include "core/tasks.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

namespace fs = std::filesystem;
using testing::Fixture;

std::vector<fs::path> aside_files(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("tuvio.json.unreadable-")) found.push_back(entry.path());
    }
    return found;
}

TEST(Store, WithNoFileEveryReadGivesItsDefaultAndNothingIsCreated) {
    Fixture f;
    EXPECT_EQ(store::load(f.app), AppState{});
    EXPECT_EQ(store::load_reminder(f.app), ReminderConfig{});
    EXPECT_EQ(store::load_theme(f.app), "system");
    EXPECT_FALSE(fs::exists(f.file));
}

TEST(Store, WritesThePrettySortedFormByteForByte) {
    Fixture f;
    f.seed(R"({"zebra": {"b": 1, "a": [true]}})");
    AppState state;
    state.current_task = FocusTask{"t1",
                                   "Write \"headings\" caf\u00e9",
                                   TaskStatus::active,
                                   "2026-03-05T09:00:00+00:00",
                                   std::nullopt,
                                   0u,
                                   std::nullopt,
                                   TaskOrigin::named};
    state.later_items.push_back(
        {"l1", "Idea", ThoughtStatus::dropped, "2026-03-05T08:00:00+00:00", "2026-03-05T08:30:00.500+00:00"});
    store::save(f.app, state);
    store::save_theme(f.app, "dark");
    EXPECT_EQ(f.on_disk(), R"({
  "state": {
    "currentTask": {
      "createdAt": "2026-03-05T09:00:00+00:00",
      "fromLater": false,
      "id": "t1",
      "status": "active",
      "timerMinutes": 0,
      "title": "Write \"headings\" café"
    },
    "doneTasks": [],
    "laterItems": [
      {
        "createdAt": "2026-03-05T08:00:00+00:00",
        "id": "l1",
        "reviewedAt": "2026-03-05T08:30:00.500+00:00",
        "status": "dropped",
        "text": "Idea"
      }
    ]
  },
  "theme": "dark",
  "zebra": {
    "a": [
      true
    ],
    "b": 1
  }
})");
    f.reopen();
    EXPECT_EQ(store::load(f.app), state);
}

TEST(Store, UnknownKeysInsideStateAreDroppedOnTheNextChangeButOtherTopLevelKeysSurvive) {
    Fixture f;
    f.seed(R"({"state": {"laterItems": [], "mood": "calm"}, "window": {"x": 3}})");
    add_later_item(f.app, "Idea");
    const auto file = f.reread();
    EXPECT_FALSE(file["state"].contains("mood"));
    EXPECT_EQ(file["window"], Json::parse(R"({"x": 3})"));
}

// The store is made once and handed down: every copy of the context (the
// reminder thread keeps one) works on the same memory and the same lock.
TEST(Store, EveryCopyOfTheContextSharesTheOneStore) {
    Fixture f;
    const AppContext copy = f.app;
    EXPECT_EQ(copy.store, f.app.store);
    copy.store->set("theme", "dark");
    EXPECT_EQ(f.app.store->get("theme"), Json("dark"));
    EXPECT_EQ(StoreFile(f.folder.path() / "app.brenlo" / "." / "tuvio.json").path(), f.file)
        << "one file, however it is spelled";
}

// A saved state is kept as a record beside its text; whoever reads the value
// next, as a record or as a tree, must see what was saved last.
TEST(Store, ARecordSavedIsWhatEveryReaderSeesUntilTheValueIsReplaced) {
    Fixture f;
    AppState saved;
    saved.later_items.push_back({"l1", "Idea", ThoughtStatus::pending, "2026-03-05T08:00:00+00:00", std::nullopt});
    store::save(f.app, saved);
    const auto file = f.app.store;
    EXPECT_EQ(store::load(f.app), saved);
    EXPECT_EQ(file->get("state"), Json(to_json(saved)));

    AppState replaced = saved;
    replaced.later_items[0].text = "Another idea";
    file->set("state", Json(to_json(replaced)));
    EXPECT_EQ(store::load(f.app), replaced);
    file->set("state", "not a state");
    EXPECT_EQ(store::load(f.app), AppState{});
}

// A change takes the state from the store rather than copying it, and the
// router hands it back after answering. Through any number of changes every
// answer, the file and the next reader agree; a state handed back after
// another program's version was read is dropped, never put over it.
TEST(Store, AStateTakenForAChangeComesBackOnlyOverItsOwnVersion) {
    Fixture f;
    const CommandTable table = task_commands();
    const auto call = [&](const char* name, const Json& args) {
        Answer answer;
        route(table, f.app, name, args, [&](Answer given) { answer = std::move(given); });
        return answer.value.tree();
    };
    for (const char* text : {"One", "Two", "Three"}) {
        const auto answer = call("add_later_item", {{"text", text}});
        EXPECT_EQ(Json(answer), f.reread()["state"]);
        EXPECT_EQ(Json(to_json(store::load(f.app))), f.reread()["state"]);
    }
    const auto second = f.reread()["state"]["laterItems"][1]["id"];
    const auto edited = call("edit_later_item", {{"id", second}, {"text", "2"}});
    EXPECT_EQ(Json(edited), f.reread()["state"]);

    AppState taken = store::take(f.app);
    ASSERT_EQ(taken.later_items.size(), 3u);
    // Another program writes the file meanwhile.
    testing::write_file(f.file, R"({"state": {"laterItems": [{"id": "x", "text": "Theirs", "status": "pending",
        "createdAt": "2026-03-05T08:00:00+00:00"}]}})");
    EXPECT_EQ(store::load(f.app).later_items.at(0).text, "Theirs");
    store::keep(f.app, std::move(taken));
    const auto now = store::load(f.app);
    ASSERT_EQ(now.later_items.size(), 1u);
    EXPECT_EQ(now.later_items[0].text, "Theirs");
    EXPECT_EQ(call("get_state", Json::object())["laterItems"][0]["text"], "Theirs");
}

TEST(Store, AMalformedFileReadsEmptyAndIsKeptAsideBeforeItIsReplaced) {
    Fixture f;
    const std::string broken = R"({"state": {"laterItems": [)";
    f.seed(broken);
    EXPECT_EQ(store::load(f.app), AppState{});
    EXPECT_EQ(f.on_disk(), broken) << "reading alone must not touch the file";
    add_later_item(f.app, "Idea");
    const auto aside = aside_files(f.file.parent_path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::read_file(aside[0]), broken);
    EXPECT_EQ(f.reread()["state"]["laterItems"][0]["text"], "Idea");

    add_later_item(f.app, "Second");
    EXPECT_EQ(aside_files(f.file.parent_path()).size(), 1u) << "kept aside once, not at every save";
}

TEST(Store, AnUnreadableStateValueIsKeptAsideWholeAndTheDefaultsUsed) {
    Fixture f;
    const std::string file = R"({"state": {"laterItems": [{"id": "l", "text": "no createdAt", "status": "pending"}]}})";
    f.seed(file);
    const auto state = add_later_item(f.app, "Fresh").state;
    ASSERT_EQ(state.later_items.size(), 1u);
    const auto aside = aside_files(f.file.parent_path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::read_file(aside[0]), file);
}

TEST(Store, AnUnreadableReminderIsKeptAsideToo) {
    Fixture f;
    f.seed(R"({"reminder": {"enabled": "yes"}})");
    EXPECT_EQ(store::load_reminder(f.app), ReminderConfig{});
    store::save_reminder(f.app, ReminderConfig{true, "18:00", std::nullopt});
    EXPECT_EQ(aside_files(f.file.parent_path()).size(), 1u);
}

TEST(Store, ThemeIsGivenBackAsStoredUnlessItIsNotAString) {
    Fixture f;
    f.seed(R"({"theme": "sepia"})");
    EXPECT_EQ(store::load_theme(f.app), "sepia");
    f.seed(R"({"theme": 2})");
    EXPECT_EQ(store::load_theme(f.app), "system");
}

TEST(Store, InstallIdIsMadeOnceAndKept) {
    Fixture f;
    f.seed(R"({"installId": 42})");
    const auto id = store::install_id(f.app);
    EXPECT_EQ(id, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(store::install_id(f.app), id);
    EXPECT_EQ(f.reread()["installId"], id);

    f.seed(R"({"installId": ""})");
    EXPECT_EQ(store::install_id(f.app), "");
}

TEST(Store, WithoutAPlaceEveryCallWorksFromDefaultsAndIdsDiffer) {
    Fixture f;
    f.app.store.reset();
    EXPECT_NE(store::install_id(f.app), store::install_id(f.app));
    EXPECT_EQ(add_later_item(f.app, "Idea").state.later_items.size(), 1u);
    EXPECT_EQ(store::load(f.app), AppState{});
}

TEST(Store, TheDataFolderFollowsXdgDataHome) {
    const char* saved_xdg = std::getenv("XDG_DATA_HOME");
    const std::string xdg = saved_xdg ? saved_xdg : "";
    ::setenv("XDG_DATA_HOME", "/data/me", 1);
    EXPECT_EQ(default_store_file(), fs::path("/data/me/app.brenlo/tuvio.json"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(default_store_file(), fs::path(home) / ".local/share/app.brenlo/tuvio.json");
    }
    if (saved_xdg) {
        ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
} // namespace brenlo
