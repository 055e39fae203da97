#pragma once
// One JSON file holding the program's values side by side, kept in memory and
// written whole, atomically, on every save.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brenlo {

struct SaveOutcome {
    bool ok = true;
    std::string error; // empty when ok
};

class StoreFile {
public:
    // One store per file per process: opening the same path again gives the
    // same store. The first opening reads the file (a missing or malformed
    // file gives an empty store) and takes the inter-process lock.
    static std::shared_ptr<StoreFile> open(const std::filesystem::path& file);

    // Forgets every store opened in this process (tests only).
    static void forget_all_for_tests();

    std::optional<nlohmann::json> get(const std::string& key) const;
    // Hands the value under `key` (or null when missing) to `reader` without
    // copying it, under the store's lock.
    template <class Reader>
    auto read(const std::string& key, Reader&& reader) const {
        const std::lock_guard guard(mutex_);
        const auto found = contents_.find(key);
        return reader(found == contents_.end() ? nullptr : &*found);
    }
    void set(const std::string& key, nlohmann::json value);
    SaveOutcome save();

    // The value under `key` was found but could not be read: keep the file as
    // it is on disk aside before the next save replaces it.
    void preserve_before_next_save();

    // False when another process holds the store: then nothing is written.
    bool holds_lock() const;
    const std::filesystem::path& path() const { return file_; }

    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;
    ~StoreFile();

private:
    explicit StoreFile(std::filesystem::path file);
    void read_from_disk();
    void take_lock();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json contents_ = nlohmann::json::object();
    bool preserve_pending_ = false;
    int lock_fd_ = -1;
    bool lock_held_ = false;
};

// The unreadable file is kept beside the store under this name.
std::filesystem::path aside_name(const std::filesystem::path& file, const std::string& utc_stamp);

} // namespace brenlo
