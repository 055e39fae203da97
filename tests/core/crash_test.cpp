#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/fixture.hpp"

namespace brenlo {
namespace {

// A process saving in a loop is killed at random moments; every time, the file
// must hold one whole content or the other, never a torn mix or nothing.
TEST(CrashSafety, AKilledSaveLeavesTheOldOrTheNewFileNeverATornOne) {
    testing::TempFolder folder;
    const auto file = folder.path() / "tuvio.json";
    const std::string tool = std::string(BRENLO_TOOLS_DIR) + "/store_tool";
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay_us(0, 15'000);
    int rounds_with_file = 0;

    for (int round = 0; round < 300; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(ready[1], 1);
            ::execl(tool.c_str(), tool.c_str(), "loop", file.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        // Wait until the first save is done on odd rounds, so kills land both
        // before and after the file first appears.
        if (round % 2) {
            char line[16];
            [[maybe_unused]] auto got = ::read(ready[0], line, sizeof line);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(ready[0]);

        if (!std::filesystem::exists(file)) {
            ASSERT_EQ(rounds_with_file, 0) << "the file vanished after it had existed";
            continue;
        }
        ++rounds_with_file;
        const auto text = testing::read_file(file);
        const auto parsed = Json::parse(text, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << "round " << round << ": torn file of " << text.size() << " bytes";
        const auto payload = parsed.at("payload").get<std::string>();
        ASSERT_EQ(payload.size(), 200'000u);
        ASSERT_EQ(payload, std::string(200'000, parsed.at("round") == 1 ? 'b' : 'a'));
    }
    EXPECT_GT(rounds_with_file, 100);
}

// A process stashing thoughts one after another is killed at random moments;
// every thought whose save it had seen succeed must be in the file after the
// kill, and what a killed save left behind is cleared by the next process.
TEST(CrashSafety, EveryChangeReportedSavedSurvivesAKill) {
    testing::TempFolder folder;
    const auto file = folder.path() / "tuvio.json";
    const std::string tool = std::string(BRENLO_TOOLS_DIR) + "/store_tool";
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delay_us(0, 20'000);
    std::size_t reported = 0;

    for (int round = 0; round < 120; ++round) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const std::string prefix = "round " + std::to_string(round);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::execl(tool.c_str(), tool.c_str(), "stash", file.c_str(), prefix.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string printed;
        char buffer[4096];
        // Most rounds wait for the first save, so kills land among saves and
        // not only in the process's start.
        while (round % 4 != 0 && printed.find('\n') == std::string::npos) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            printed.append(buffer, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);

        std::set<std::string> in_file;
        if (std::filesystem::exists(file)) {
            const auto parsed = Json::parse(testing::read_file(file), nullptr, false);
            ASSERT_TRUE(parsed.is_object()) << "round " << round << ": torn file";
            for (const auto& item : parsed["state"]["laterItems"]) in_file.insert(item["text"].get<std::string>());
        }
        std::istringstream lines(printed);
        for (std::string n; std::getline(lines, n);) {
            ++reported;
            ASSERT_TRUE(in_file.contains(prefix + " " + n)) << "reported saved, then lost: " << prefix << " " << n;
        }
    }
    EXPECT_GT(reported, 100u);

    StoreFile store(file);
    ASSERT_TRUE(store.holds_lock());
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "tuvio.json" || name == ".tuvio.json.lock") << "left behind: " << name;
    }
}

} // namespace
} // namespace brenlo
