// The store under faults: whatever is in the file's place, whoever else writes
// it, however the disk fails, nothing the person stored is lost and no failed
// save passes for a good one.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "core/store.hpp"
#include "core/store_read.hpp"
#include "core/tasks.hpp"
#include "support/fixture.hpp"

namespace brenlo {
namespace {

namespace fs = std::filesystem;
using testing::Fixture;

// Looks at names only, in the order the system lists them, which is not fixed; where a test finds
// more than one match it therefore checks the count alone. The iterator throws when the folder
// does not exist.
std::vector<fs::path> files_named(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

std::vector<std::string> thoughts_in(const Json& store) {
    std::vector<std::string> texts;
    for (const auto& item : store["state"]["laterItems"]) texts.push_back(item["text"]);
    return texts;
}

std::vector<std::string> thoughts(const AppState& state) {
    std::vector<std::string> texts;
    for (const auto& item : state.later_items) texts.push_back(item.text);
    return texts;
}

// Records what every save told the context.
struct SaveLog {
    std::vector<std::optional<std::string>> outcomes;
    void attach(AppContext& app) {
        // Captures this, so the log has to stay where it is for as long as the app may save. An
        // empty optional means the save went well, a text says why it did not.
        app.saved = [this](const std::optional<std::string>& problem) { outcomes.push_back(problem); };
    }
    // False also when no save has been reported at all, so a false result means success only once
    // outcomes has an entry.
    bool last_failed() const { return !outcomes.empty() && outcomes.back().has_value(); }
};

// Starts with the opening brace, so insert(1, ...) on a copy puts another top-level key in front
// of "state"; the tests on nesting and on repeated keys rely on that.
constexpr const char* one_thought_store = R"({"state": {"currentTask": null, "doneTasks": [], "laterItems": [
  {"createdAt": "2026-03-05T08:00:00+00:00", "id": "kept", "status": "pending", "text": "Kept"}]}})";

// Things in the file's place that cannot be read as a store. None may hang
// the caller, be read to its end, or be written over.
struct Obstacle {
    const char* name;
    std::function<void(const fs::path&)> put;
};

TEST(StoreFaults, AFileThatIsThereButCannotBeReadIsNeverReplacedAndNothingPassesForSaved) {
    // Each one troubles a simple reader in its own way: a plain open of a FIFO for reading waits
    // for a writer, /dev/zero has no end, and the last file is one byte over store_size_limit,
    // though it is a hole after "{}". The folder has an entry in it, so a plain remove or rename
    // would not clear it.
    const std::vector<Obstacle> obstacles = {
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to an endless device", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"a file past the size limit",
         [](const fs::path& file) {
             testing::write_file(file, "{}");
             fs::resize_file(file, store_size_limit + 1); // sparse: costs nothing
         }},
    };
    for (const auto& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.name);
        Fixture f;
        SaveLog log;
        log.attach(f.app);
        fs::create_directories(f.file.parent_path());
        obstacle.put(f.file);
        // Asks about the entry itself without following it, so replacing the link to the device by
        // a regular file would be noticed.
        const auto type_before = fs::symlink_status(f.file).type();

        EXPECT_EQ(store::load(f.app), AppState{});
        const auto problem = store::save_problem(f.app);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(f.file.string()), std::string::npos) << *problem;
        const auto state = add_later_item(f.app, "While it was unreadable").state;
        EXPECT_EQ(thoughts(state), std::vector<std::string>{"While it was unreadable"}) << "memory goes on";
        EXPECT_TRUE(log.last_failed());
        EXPECT_EQ(fs::symlink_status(f.file).type(), type_before) << "never written over";

        // Mended: the person's real store comes back; it is taken in, and what
        // was stashed meanwhile is kept beside it.
        fs::remove_all(f.file);
        testing::write_file(f.file, one_thought_store);
        // The change is made on the store that came back, not on what memory held: the file gets
        // "Kept" and "After", and "While it was unreadable" goes to the one unsaved file.
        const auto after = add_later_item(f.app, "After").state;
        EXPECT_FALSE(log.last_failed());
        EXPECT_EQ(thoughts(after), (std::vector<std::string>{"Kept", "After"}));
        EXPECT_EQ(thoughts_in(f.reread()), (std::vector<std::string>{"Kept", "After"}));
        const auto unsaved = files_named(f.file.parent_path(), "tuvio.json.unsaved-");
        ASSERT_EQ(unsaved.size(), 1u);
        EXPECT_EQ(thoughts_in(Json::parse(testing::read_file(unsaved[0]))),
                  std::vector<std::string>{"While it was unreadable"});
        EXPECT_FALSE(store::save_problem(f.app).has_value());
    }
}

TEST(StoreFaults, DeeplyNestedValuesAreKeptAsideAndNeverCrashOrGrowTheFile) {
    // The first depth is still allowed, the second is far past the limit. In both cases "Kept" is
    // read, so a value that is too deep costs only itself, not the state beside it.
    for (const std::size_t depth : {store_depth_limit, std::size_t{100'000}}) {
        SCOPED_TRACE(depth);
        Fixture f;
        std::string original = one_thought_store;
        original.insert(1, "\"nested\": " + std::string(depth, '[') + std::string(depth, ']') + ", ");
        f.seed(original);
        EXPECT_EQ(thoughts(store::load(f.app)), std::vector<std::string>{"Kept"});
        add_later_item(f.app, "Second");
        // Taken after the first rewrite, because that save may lay out the seeded brackets anew;
        // from then on the text has to stay the same, or the file could grow with each save.
        const auto first = f.on_disk();
        add_later_item(f.app, "Third");
        const auto written = f.reread();
        EXPECT_EQ(thoughts_in(written), (std::vector<std::string>{"Kept", "Second", "Third"}));
        const auto aside = files_named(f.file.parent_path(), "tuvio.json.unreadable-");
        if (depth <= store_depth_limit) {
            // Within the limit an unknown value is kept, and its text settles
            // after the first rewrite.
            const auto nested_text = [](const std::string& file) {
                // Cuts out the value between its key and the next top-level key. This counts on
                // "nested" standing directly before "state" and on an indent of two spaces.
                const auto from = file.find("\"nested\": ");
                return file.substr(from, file.find(",\n  \"state\": ") - from);
            };
            EXPECT_EQ(nested_text(f.on_disk()), nested_text(first));
            EXPECT_TRUE(written.contains("nested"));
            EXPECT_TRUE(aside.empty());
        } else {
            EXPECT_FALSE(written.contains("nested"));
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(testing::read_file(aside[0]), original);
        }
    }
}

// What a botched merge or a sync tool's conflict leaves: an object that names
// a key twice. Read as the library reads it, the earlier copy would be gone
// without a trace at the next save.
TEST(StoreFaults, AFileThatNamesAKeyTwiceIsKeptAsideAndSaidSoBeforeTheNextSave) {
    const std::string item = R"({"createdAt": "2026-03-05T08:00:00+00:00", "id": "kept", "status": "pending", )";
    const std::string deep = std::string(50, '[') + R"({"a": 1, "a": 2})" + std::string(50, ']');
    const struct {
        const char* what;
        std::string text;
        // Empty in the first two cases, where the repeated key is the state or lies inside it, so
        // neither copy is chosen. In the other two the repetition is outside the state and "Kept"
        // is still read.
        std::vector<std::string> read; // the thoughts memory starts from
    } cases[] = {
        {"the state twice",
         R"({"state": {"laterItems": [)" + item + R"("text": "Kept"}]}, "theme": "dark", "state": {"laterItems": []}})",
         {}},
        {"a thought's text twice", R"({"state": {"laterItems": [)" + item + R"("text": "One", "text": "Two"}]}})", {}},
        {"a key twice in another value",
         std::string(one_thought_store).insert(1, R"("window": {"x": 1, "x": 2}, )"),
         {"Kept"}},
        {"a key twice fifty levels down",
         std::string(one_thought_store).insert(1, "\"extra\": " + deep + ", "),
         {"Kept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        std::vector<std::pair<std::string, std::string>> notes;
        f.app.notify = [&](const std::string& title, const std::string& body) { notes.emplace_back(title, body); };
        f.seed(c.text);
        EXPECT_EQ(thoughts(store::load(f.app)), c.read);
        add_later_item(f.app, "New");
        auto expected = c.read;
        expected.push_back("New");
        EXPECT_EQ(thoughts_in(f.reread()), expected);
        const auto aside = files_named(f.file.parent_path(), "tuvio.json.unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(testing::read_file(aside[0]), c.text) << "kept whole, both copies";
        ASSERT_EQ(notes.size(), 1u) << "and the person is told where";
        EXPECT_EQ(notes[0].first, store::store_notice_title);
        EXPECT_NE(notes[0].second.find(aside[0].string()), std::string::npos) << notes[0].second;
        // The file now holds what the program wrote, without a repeated key, so a second save has
        // nothing to put aside and no reason to notify again.
        add_later_item(f.app, "Next");
        EXPECT_EQ(files_named(f.file.parent_path(), "tuvio.json.unreadable-").size(), 1u) << "once";
        EXPECT_EQ(notes.size(), 1u);
    }
}

// Temporaries and strays: every name in the folder but the ones expected.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// People link the store into a synced or backed-up folder: the file at the
// end of the links is the one that changes, and the link stays.
TEST(StoreFaults, AStoreThatIsALinkIsWrittenThroughItAndTheLinkIsKept) {
    // An "@" at the start of a link's text is replaced by the path of the test's folder, which is
    // not known before the test runs: "@/synced/next" becomes that path plus "/synced/next". Other
    // texts are used as they are and count from the folder that holds the link, so "real.json" in
    // synced/next means synced/real.json.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name in the store's folder or "synced", to
        std::string target;                                     // under the test's folder
    } cases[] = {
        {"a relative link", {{"tuvio.json", "../synced/real.json"}}, "synced/real.json"},
        {"an absolute link", {{"tuvio.json", "@/synced/real.json"}}, "synced/real.json"},
        {"a chain of links",
         {{"tuvio.json", "hop"}, {"hop", "@/synced/next"}, {"synced/next", "real.json"}},
         "synced/real.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto folder = f.file.parent_path();
        const auto target = f.folder.path() / c.target;
        testing::write_file(target, one_thought_store);
        fs::create_directories(folder);
        for (const auto& [name, to] : c.links) {
            const auto at = name.starts_with("synced/") ? f.folder.path() / name : folder / name;
            fs::create_symlink(to.starts_with("@") ? (f.folder.path().string() + to.substr(1)) : to, at);
        }
        // Only the first hop, unresolved. Comparing it later shows that the link was neither
        // replaced nor rewritten with a resolved path.
        const auto link_text = fs::read_symlink(f.file);

        EXPECT_EQ(thoughts(store::load(f.app)), std::vector<std::string>{"Kept"});
        add_later_item(f.app, "New");
        EXPECT_FALSE(store::save_problem(f.app).has_value()) << *store::save_problem(f.app);
        ASSERT_TRUE(fs::is_symlink(f.file)) << "the link is kept";
        EXPECT_EQ(fs::read_symlink(f.file), link_text);
        EXPECT_EQ(thoughts_in(Json::parse(testing::read_file(target))), (std::vector<std::string>{"Kept", "New"}));
        // The chain keeps its last link, next, beside real.json, so two names are right there and
        // one in the other cases.
        EXPECT_EQ(names_in(target.parent_path()).size(), c.links.size() == 3 ? 2u : 1u) << "no temporary is left";

        // A sync tool changes the file at the end of the links: it is taken in.
        auto outside = Json::parse(testing::read_file(target));
        outside["theme"] = "dark";
        testing::write_file(target, outside.dump());
        // This add has to read the target again before it writes; otherwise the theme set from
        // outside would be gone.
        add_later_item(f.app, "After");
        auto written = Json::parse(testing::read_file(target));
        EXPECT_EQ(written["theme"], "dark");
        EXPECT_EQ(thoughts_in(written), (std::vector<std::string>{"Kept", "New", "After"}));

        // What cannot be read there is kept aside beside the store, as it was.
        testing::write_file(target, "{ half");
        add_later_item(f.app, "Last");
        const auto aside = files_named(folder, "tuvio.json.unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_FALSE(fs::is_symlink(aside[0]));
        EXPECT_EQ(testing::read_file(aside[0]), "{ half");
        EXPECT_TRUE(fs::is_symlink(f.file));
        EXPECT_EQ(thoughts_in(Json::parse(testing::read_file(target))).back(), "Last");
    }
}

TEST(StoreFaults, ALinkThatLeadsNowhereIsAFailureWithItsReasonNeverReplaced) {
    // The reason must appear in the error, so a person can tell a missing target from links that
    // go round in a circle. The first entry of links is tuvio.json itself in each case, which the
    // check on links[0] relies on.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;
        const char* reason;
    } cases[] = {
        {"a dangling link", {{"tuvio.json", "../synced/real.json"}}, "does not exist"},
        {"a dangling chain", {{"tuvio.json", "hop"}, {"hop", "gone.json"}}, "does not exist"},
        {"a loop", {{"tuvio.json", "hop"}, {"hop", "tuvio.json"}}, "loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        SaveLog log;
        log.attach(f.app);
        const auto folder = f.file.parent_path();
        fs::create_directories(folder);
        for (const auto& [name, to] : c.links) fs::create_symlink(to, folder / name);
        const auto before = names_in(folder);

        EXPECT_EQ(store::load(f.app), AppState{});
        const auto problem = store::save_problem(f.app);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
        EXPECT_NE(problem->find(f.file.string()), std::string::npos) << *problem;
        EXPECT_EQ(thoughts(add_later_item(f.app, "Meanwhile").state), std::vector<std::string>{"Meanwhile"});
        ASSERT_TRUE(log.last_failed());
        EXPECT_NE(log.outcomes.back()->find(c.reason), std::string::npos) << *log.outcomes.back();
        EXPECT_TRUE(fs::is_symlink(f.file));
        EXPECT_EQ(fs::read_symlink(f.file), c.links[0].second);
        auto after = names_in(folder);
        std::erase(after, ".tuvio.json.lock");
        EXPECT_EQ(after, before) << "nothing is made in the link's place";
        EXPECT_FALSE(fs::exists(f.folder.path() / "synced")) << "nor where it leads";
    }
}

TEST(StoreFaults, ALinkSwappedWhileRunningIsFollowedToItsNewTarget) {
    Fixture f;
    const auto first = f.folder.path() / "first.json", second = f.folder.path() / "second.json";
    // The first target holds an empty object and the second a thought, so what is read shows which
    // of them was followed.
    testing::write_file(first, "{}");
    testing::write_file(second, one_thought_store);
    fs::create_directories(f.file.parent_path());
    fs::create_symlink(first, f.file);
    add_later_item(f.app, "One");
    EXPECT_EQ(thoughts_in(Json::parse(testing::read_file(first))), std::vector<std::string>{"One"});

    const auto swapped = f.file.parent_path() / "swapped";
    fs::create_symlink(second, swapped);
    // Renaming over the old link puts the new one in place in a single step, with no moment in
    // which the store is missing.
    fs::rename(swapped, f.file);
    const auto state = add_later_item(f.app, "Two").state;
    EXPECT_EQ(thoughts(state), (std::vector<std::string>{"Kept", "Two"})) << "the new target is taken in";
    EXPECT_EQ(thoughts_in(Json::parse(testing::read_file(second))), (std::vector<std::string>{"Kept", "Two"}));
    EXPECT_EQ(thoughts_in(Json::parse(testing::read_file(first))), std::vector<std::string>{"One"});
    EXPECT_TRUE(fs::is_symlink(f.file));
    const auto unsaved = files_named(f.file.parent_path(), "tuvio.json.unsaved-");
    EXPECT_TRUE(unsaved.empty()) << "everything was saved before the swap";
}

TEST(StoreFaults, TheLockFileNeverFollowsALink) {
    Fixture f;
    SaveLog log;
    log.attach(f.app);
    const auto folder = f.file.parent_path();
    const auto elsewhere = f.folder.path() / "elsewhere";
    fs::create_directories(folder);
    // The link dangles, so an open with O_CREAT that followed it would create the file elsewhere.
    // Without the lock there must be no save, and the error names the lock file.
    fs::create_symlink(elsewhere, folder / ".tuvio.json.lock");
    add_later_item(f.app, "Not saved");
    ASSERT_TRUE(log.last_failed());
    EXPECT_NE(log.outcomes.back()->find(".tuvio.json.lock"), std::string::npos) << *log.outcomes.back();
    EXPECT_FALSE(fs::exists(elsewhere)) << "no file is made where the link leads";
    EXPECT_FALSE(fs::exists(f.file));
}

TEST(StoreFaults, AnotherProgramsChangeIsTakenInOrKeptAsideNeverWrittenOver) {
    Fixture f;
    add_later_item(f.app, "Mine");
    // A sync tool or an editor writes the file while Brenlo runs.
    auto outside = f.reread();
    outside["state"]["laterItems"].push_back(
        {{"createdAt", "2026-03-05T08:00:00+00:00"}, {"id", "synced"}, {"status", "pending"}, {"text", "Synced"}});
    outside["window"] = {{"x", 3}};
    testing::write_file(f.file, outside.dump());
    // The add reads the file anew, so its thought lands after "Synced", and the unknown key
    // "window" survives the rewrite.
    add_later_item(f.app, "Next");
    auto written = f.reread();
    EXPECT_EQ(thoughts_in(written), (std::vector<std::string>{"Mine", "Synced", "Next"}));
    EXPECT_EQ(written["window"], outside["window"]);

    // What does not parse is kept aside, and memory goes on.
    testing::write_file(f.file, "{ half a file");
    add_later_item(f.app, "Last");
    EXPECT_EQ(thoughts_in(f.reread()), (std::vector<std::string>{"Mine", "Synced", "Next", "Last"}));
    auto aside = files_named(f.file.parent_path(), "tuvio.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::read_file(aside[0]), "{ half a file");

    // Written between a command's read and its save: kept aside whole.
    const auto state = store::load(f.app);
    testing::write_file(f.file, R"({"state": {"laterItems": []}, "late": true})");
    store::save(f.app, state);
    aside = files_named(f.file.parent_path(), "tuvio.json.unreadable-");
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_EQ(f.reread()["state"]["laterItems"].size(), 4u);
}

TEST(StoreFaults, StaleTemporariesOfAKilledSaveAreRemovedByTheLocksNextHolder) {
    Fixture f;
    const auto folder = f.file.parent_path();
    // Temporaries are named with a leading dot, the store's or the kept copy's name and a suffix
    // of six characters. The kept list holds near misses: the lock shares the ".tuvio.json."
    // start, one name belongs to another file, and a finished copy has no leading dot.
    const std::vector<std::string> stale = {".tuvio.json.a1B2c3", ".tuvio.json.unreadable-20260305T090000Z.Zz9Yy8"};
    const std::vector<std::string> kept = {"tuvio.json", "notes.txt", ".tuvio.json.lock", ".other.json.a1B2c3",
                                           "tuvio.json.unreadable-20260305T090000Z"};
    for (const auto& name : stale) testing::write_file(folder / name, "partial");
    for (const auto& name : kept) testing::write_file(folder / name, "{}");
    // Loading alone does the removal; no save is needed. The store's own "{}" reads as an empty
    // state.
    EXPECT_EQ(store::load(f.app), AppState{});
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

TEST(StoreFaults, WithoutAPlaceForTheStoreEveryChangeSaysItWasNotSaved) {
    Fixture f;
    SaveLog log;
    log.attach(f.app);
    f.app.store.reset();
    add_later_item(f.app, "Nowhere");
    EXPECT_TRUE(log.last_failed());
    EXPECT_TRUE(store::save_problem(f.app).has_value());
}

// The store tool in a child process, its input and output piped; `between`
// runs after each line it prints, before the tool is told to go on.
struct Tool {
    // The exit code, or -1 when the pipes could not be made or a signal ended the tool; 127 means
    // it could not be started.
    int status = -1;
    std::vector<std::string> lines;
};

Tool run_tool(
    const std::vector<std::string>& args, const std::vector<std::string>& env = {}, bool as_nobody = false,
    const std::function<void()>& between = [] {}) {
    // The tool may be gone when it is told to go on after its last line.
    std::signal(SIGPIPE, SIG_IGN);
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return {};
    std::vector<std::string> argv_text;
    // setpriv is put in front of the tool's path, changes to user and group 65534 and then runs
    // the rest of the list.
    if (as_nobody) argv_text = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv_text.push_back(std::string(BRENLO_TOOLS_DIR) + "/store_tool");
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A copy, because putenv takes a writable string and keeps the pointer instead of the text. It
    // is called in the child, so the test's own environment stays unchanged.
    std::vector<std::string> env_text = env;
    // In the child, a failed exec ends in _exit, which leaves without flushing the buffers or
    // running the exit handlers inherited from the test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::close(to_child[1]);
        ::close(from_child[0]);
        for (auto& e : env_text) ::putenv(e.data());
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    Tool tool;
    FILE* out = ::fdopen(from_child[0], "r");
    char buffer[512];
    // fgets reports the end only when the last copy of the pipe's write end is closed, which is
    // why the parent closed its own above. A line of up to 511 characters arrives as one entry; a
    // longer one would be split and answered more than once.
    while (std::fgets(buffer, sizeof buffer, out)) {
        tool.lines.emplace_back(buffer);
        between();
        [[maybe_unused]] auto written = ::write(to_child[1], "\n", 1);
    }
    // fclose also closes the descriptor given to fdopen. Closing the input pipe before waiting
    // gives a tool that still reads an end of input, so waitpid does not wait on a tool that waits
    // for the test.
    std::fclose(out);
    ::close(to_child[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    tool.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return tool;
}

TEST(StoreFaults, AFullDiskKeepsTheLastGoodFileAndTheNextGoodSaveWritesEverything) {
    Fixture f;
    add_later_item(f.app, "First");
    const auto good = f.on_disk();
    f.reopen();
    const auto flag = f.folder.path() / "disk-is-full";
    testing::write_file(flag, "");
    // The preloaded library makes writes fail while the flag file exists. ASan expects its runtime
    // to be loaded first, so that check is switched off for the tool.
    const auto run = run_tool({"add", f.file.string(), "Second", "Third"},
                              {std::string("LD_PRELOAD=") + BRENLO_ENOSPC_PRELOAD,
                               "ASAN_OPTIONS=verify_asan_link_order=0", "BRENLO_FULL_FLAG=" + flag.string()},
                              false, [&] {
                                  // Runs after each of the two lines. After the first, the disk is
                                  // still full: the old file must be whole and no temporary left
                                  // behind, and removing the flag then makes room for the second
                                  // change. After the second the flag is gone and nothing is
                                  // checked.
                                  if (!fs::exists(flag)) return;
                                  EXPECT_EQ(f.on_disk(), good);
                                  for (const auto& entry : fs::directory_iterator(f.file.parent_path())) {
                                      const auto name = entry.path().filename().string();
                                      EXPECT_TRUE(name == "tuvio.json" || name == ".tuvio.json.lock") << name;
                                  }
                                  fs::remove(flag);
                              });
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 2u);
    // The number counts the thoughts in memory, so it grows even though the save failed: "First"
    // and "Second" make 2. The next line says 3 saved, which carries "Second" into the file along
    // with "Third".
    EXPECT_TRUE(run.lines[0].starts_with("2 ")) << run.lines[0];
    EXPECT_NE(run.lines[0].find("No space left on device"), std::string::npos) << run.lines[0];
    EXPECT_EQ(run.lines[1], "3 saved\n");
    const auto items = f.reread()["state"]["laterItems"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1]["text"], "Second");
}

TEST(StoreFaults, AReadOnlyFolderKeepsTheLastGoodFileAndTheOperationStillAnswers) {
    Fixture f;
    add_later_item(f.app, "First");
    const auto good = f.on_disk();
    f.reopen();
    const auto folder = f.file.parent_path();
    // Root writes through permissions, so as root the tool runs as nobody.
    const bool as_root = ::geteuid() == 0;
    const auto readable =
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec;
    // Permissions are set so that user 65534 can reach, read and lock the store, which leaves
    // creating a file in the folder as the step that fails. The error expected below would
    // otherwise be about reading or locking.
    if (as_root) {
        fs::permissions(f.folder.path(), readable | fs::perms::owner_write);
        fs::permissions(f.file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        fs::permissions(folder / ".tuvio.json.lock", fs::perms::all);
    }
    fs::permissions(folder, readable);
    const auto run = run_tool({"add", f.file.string(), "Second"}, {}, as_root);
    // Put back before the checks, so that the folder can be emptied again even when one of them
    // fails.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(run.lines[0].starts_with("2 ")) << run.lines[0];
    EXPECT_NE(run.lines[0].find("cannot create a file in"), std::string::npos) << run.lines[0];
    EXPECT_EQ(f.on_disk(), good);
}

TEST(StoreFaults, AFileTheUserCannotReadIsNeitherShownAsEmptyNorReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a file only root can read";
    Fixture f;
    add_later_item(f.app, "First");
    const auto good = f.on_disk();
    f.reopen();
    // As after one `sudo brenlo call`: the file is root's, the folder the person's.
    fs::permissions(f.folder.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The folder lets anyone create and rename files, so it is not the folder's permissions that
    // keep the unreadable file from being replaced.
    fs::permissions(f.file.parent_path(), fs::perms::all);
    fs::permissions(f.file.parent_path() / ".tuvio.json.lock", fs::perms::all);
    fs::permissions(f.file, fs::perms::owner_read | fs::perms::owner_write);
    const auto run = run_tool({"add", f.file.string(), "Second"}, {}, /*as_nobody=*/true);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(run.lines[0].starts_with("1 ")) << "memory goes on from an empty store";
    EXPECT_NE(run.lines[0].find("cannot read its store file"), std::string::npos) << run.lines[0];
    EXPECT_NE(run.lines[0].find("Permission denied"), std::string::npos) << run.lines[0];
    EXPECT_EQ(f.on_disk(), good);
}

TEST(StoreFaults, AChangeMadeWhileAnotherProcessHeldTheStoreIsNeverLost) {
    Fixture f;
    add_later_item(f.app, "Mine");
    f.reopen();
    SaveLog log;
    log.attach(f.app);
    bool first = true;
    const auto run = run_tool({"add", f.file.string(), "Theirs", "Theirs too"}, {}, false, [&] {
        // std::exchange gives the old value, so the body runs for the first line only, when the
        // tool has saved "Theirs" and still waits to add "Theirs too".
        if (!std::exchange(first, false)) return;
        // Between the other's two changes this process makes one: not saved,
        // and told so.
        add_later_item(f.app, "Meanwhile");
        ASSERT_TRUE(log.last_failed());
        EXPECT_NE(log.outcomes.back()->find("in use by another Brenlo process"), std::string::npos);
    });
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1], "3 saved\n");
    // Once the other has gone, its version is taken in before the next change,
    // and what was only in memory here is kept beside it.
    add_later_item(f.app, "Later");
    EXPECT_FALSE(log.last_failed());
    EXPECT_EQ(thoughts_in(f.reread()), (std::vector<std::string>{"Mine", "Theirs", "Theirs too", "Later"}));
    const auto unsaved = files_named(f.file.parent_path(), "tuvio.json.unsaved-");
    ASSERT_EQ(unsaved.size(), 1u);
    // "Theirs" is in it because this process had read the file before it added "Meanwhile";
    // "Theirs too" came later and is not.
    EXPECT_EQ(thoughts_in(Json::parse(testing::read_file(unsaved[0]))),
              (std::vector<std::string>{"Mine", "Theirs", "Meanwhile"}));

    // A failed save that nobody else wrote behind is simply written by the next one.
    f.reopen();
    // The tool holds the store without changing it, so the file is still the one this process
    // knows. Nothing has to be taken in or put aside, and the next save writes "Held off" and
    // "After" together.
    const auto held = run_tool({"hold", f.file.string()}, {}, false, [&] { add_later_item(f.app, "Held off"); });
    ASSERT_TRUE(log.outcomes.size() >= 2 && log.outcomes[log.outcomes.size() - 1].has_value());
    add_later_item(f.app, "After");
    EXPECT_EQ(thoughts_in(f.reread()).back(), "After");
    EXPECT_EQ(thoughts_in(f.reread()).end()[-2], "Held off");
}

TEST(StoreFaults, AnotherProcessHoldingTheStoreIsNeverWrittenBehind) {
    Fixture f;
    add_later_item(f.app, "Mine");
    const auto before = f.on_disk();
    f.reopen();
    // While this process holds the store, the other one reads but writes nothing.
    const auto held = f.app.store;
    // Reopening alone leaves the store free for the tool, as the tests above show, so it has to be
    // certain that this process holds the lock before the tool starts.
    ASSERT_TRUE(held->holds_lock());
    const auto run = run_tool({"add", f.file.string(), "Theirs"});
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_NE(run.lines[0].find("in use by another Brenlo process"), std::string::npos) << run.lines[0];
    EXPECT_EQ(f.on_disk(), before);
}

TEST(StoreFaults, ALinkIntoAFolderBrenloMayNotWriteIsAFailureAndTheTargetIsKept) {
    Fixture f;
    const auto synced = f.folder.path() / "synced";
    testing::write_file(synced / "real.json", one_thought_store);
    fs::create_directories(f.file.parent_path());
    fs::create_symlink(synced / "real.json", f.file);
    const bool as_root = ::geteuid() == 0;
    const auto readable =
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec;
    if (as_root) {
        // Root writes through permissions, so the tool runs as nobody.
        fs::permissions(f.folder.path(), readable | fs::perms::owner_write);
        // The link's own folder stays open to everyone and the target can be read, so lock and
        // load succeed and creating a file beside the target is what fails.
        fs::permissions(f.file.parent_path(), fs::perms::all);
        fs::permissions(synced / "real.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    }
    fs::permissions(synced, readable);
    const auto run = run_tool({"add", f.file.string(), "Second"}, {}, as_root);
    fs::permissions(synced, fs::perms::owner_all);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(run.lines[0].starts_with("2 ")) << run.lines[0];
    // The folder named is the target's, not the link's: the new file is made where the links end,
    // so that is where permission is needed.
    EXPECT_NE(run.lines[0].find("cannot create a file in " + synced.string()), std::string::npos) << run.lines[0];
    EXPECT_TRUE(fs::is_symlink(f.file));
    EXPECT_EQ(testing::read_file(synced / "real.json"), one_thought_store);
}

} // namespace
} // namespace brenlo
