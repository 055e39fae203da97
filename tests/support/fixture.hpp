#pragma once
// A store of its own in a fresh temporary folder, a clock that stands still
// until moved, ids that count up, and a sink that records every event.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/store_file.hpp"
#include "core/timestamp.hpp"

namespace brenlo::testing {

struct RecordedEvent {
    std::string name;
    OrderedJson payload;
};

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brenlo-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline TimePoint at(const char* timestamp) { return *parse_timestamp(timestamp); }

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

struct Fixture {
    TempFolder folder;
    std::filesystem::path file = folder.path() / "app.brenlo" / "tuvio.json";
    TimePoint now = at("2026-03-05T09:07:00Z");
    int next_id = 0;
    std::vector<RecordedEvent> events;
    AppContext app;

    Fixture() {
        app.store = make_store(file);
        app.now = [this] { return now; };
        app.new_id = [this] {
            char id[40];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++next_id);
            return std::string(id);
        };
        app.emit = [this](const std::string& name, const JsonText& payload) {
            events.push_back({name, payload.tree()});
        };
    }

    // The store as the next process would open it: nothing in memory, and the
    // lock given up until the next access takes it again. Copies of the context
    // made before keep the store they had.
    void reopen() { app.store = make_store(file); }
    // Writes the store file as another run would have left it, and forgets the
    // in-memory copy so the next access reads it.
    void seed(const std::string& bytes) {
        reopen();
        write_file(file, bytes);
    }
    std::string on_disk() const { return read_file(file); }
    // Reads the store as a fresh process would.
    Json reread() const { return Json::parse(read_file(file)); }
};

} // namespace brenlo::testing
