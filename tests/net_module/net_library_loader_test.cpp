// The network functions as the desktop program has them: through the
// brenlo-net module, which this test program loads from beside itself as the
// program does. Run from a folder without the module (the "--alone" form),
// or beside a module of another version, every function answers with an
// error instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/net_library.hpp"

namespace brenlo {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// The bare key line: "Ed", an 8-byte key id of 0x01s, a 32-byte key of 0x02s.
constexpr const char* key_line = "RWQBAQEBAQEBAQICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgIC";

TEST(NetLibraryLoaderTest, CallsReachTheModuleBesideTheProgram) {
    const auto key = parse_minisign_public_key(key_line);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->key_id[0], 0x01);
    EXPECT_EQ(key->key[31], 0x02);

    // An error of the module's own, not of loading it.
    HttpRequest request;
    request.url = "http://127.0.0.1:9/";
    const auto response = http_send(request);
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error(), Not(HasSubstr("could not be loaded")));
}

// Runs a copy of this program in a folder of its own, beside `module` when
// one is given, and gives back what it printed.
std::string run_copy_beside(const std::string& name, const fs::path& module, fs::path& copy) {
    const fs::path folder = fs::temp_directory_path() / ("brenlo-net-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(folder);
    copy = folder / "net_library_loader_tests";
    fs::copy_file("/proc/self/exe", copy, fs::copy_options::overwrite_existing);
    if (!module.empty()) fs::copy_file(module, folder / "brenlo-net.so", fs::copy_options::overwrite_existing);

    const std::string command = copy.string() + " --alone 2>&1";
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r"); pipe != nullptr) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        const int status = pclose(pipe);
        output += "exit " + std::to_string(WEXITSTATUS(status)) + "\n";
    }
    fs::remove_all(folder);
    return output;
}

TEST(NetLibraryLoaderTest, WithoutTheModuleEveryCallIsAnError) {
    fs::path copy;
    const std::string output = run_copy_beside("alone", {}, copy);
    EXPECT_THAT(output, HasSubstr("brenlo-net.so was not found beside " + copy.string()));
    EXPECT_THAT(output, HasSubstr("6 errors"));
    EXPECT_THAT(output, HasSubstr("exit 0"));
}

TEST(NetLibraryLoaderTest, AModuleOfAnotherVersionIsRefused) {
    fs::path copy;
    const std::string output = run_copy_beside("other", BRENLO_OTHER_VERSION_MODULE, copy);
    EXPECT_THAT(output, HasSubstr("belongs to version 0.0.0-other; restart Brenlo"));
    EXPECT_THAT(output, HasSubstr("6 errors"));
    EXPECT_THAT(output, HasSubstr("exit 0"));
}

// Every function of the table, called where the module cannot be found.
int run_alone() {
    int errors = 0;
    auto count = [&errors](const auto& result) {
        if (!result) {
            ++errors;
            std::cout << result.error() << "\n";
        }
    };
    count(http_send(HttpRequest{}));
    count(http_download(HttpRequest{}, "unused"));
    count(parse_minisign_public_key(key_line));
    count(parse_minisign_signature(key_line));
    const auto key = MinisignPublicKey{};
    count(verify_update_file(key, MinisignSignature{}, "unused", SemVer{}));
    count(unpack_update_archive("unused", "unused"));
    std::cout << errors << " errors\n";
    return 0;
}

} // namespace
} // namespace brenlo

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--alone") return brenlo::run_alone();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
