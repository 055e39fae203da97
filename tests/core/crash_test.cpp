#include <gtest/gtest.h>

#include <csignal>
#include <random>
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

} // namespace
} // namespace brenlo
