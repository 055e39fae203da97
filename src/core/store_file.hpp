#pragma once
// One JSON file holding the program's values side by side, kept in memory and
// written whole, atomically, on every save.
#include <any>
#include <filesystem>
#include <map>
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
        const auto found = entries_.find(key);
        return reader(found == entries_.end() ? nullptr : &tree_of(found->second));
    }
    // The value under `key` as a `Record`: the record last set or read under
    // the key when there is one, else what `decode` makes of the value (given
    // null when the key is missing), kept for the next reader.
    template <class Record, class Decode>
    std::optional<Record> read_record(const std::string& key, Decode&& decode) const {
        const std::lock_guard guard(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end()) return decode(nullptr);
        if (const auto* kept = std::any_cast<Record>(&found->second.record)) return *kept;
        std::optional<Record> decoded = decode(&tree_of(found->second));
        if (decoded) found->second.record = *decoded;
        return decoded;
    }
    void set(const std::string& key, nlohmann::json value);
    // Sets a record with the text its value has in the file (nested one level
    // deep), so that neither a tree nor a new text is made for it on saving.
    template <class Record>
    void set_record(const std::string& key, Record record, std::string text) {
        const std::lock_guard guard(mutex_);
        entries_[key] = Entry{std::nullopt, std::move(text), std::move(record)};
    }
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
    // A value is kept as the tree read from the file or set, as the text a
    // writer rendered it to, or both; each is made from the other on demand.
    struct Entry {
        std::optional<nlohmann::json> tree;
        std::string text; // empty until rendered
        std::any record;  // the record last set or read, when there is one
    };
    static const nlohmann::json& tree_of(Entry& entry);
    static const std::string& text_of(Entry& entry);

    // Sorted by key, the order the file is written in.
    mutable std::map<std::string, Entry, std::less<>> entries_;
    bool preserve_pending_ = false;
    int lock_fd_ = -1;
    bool lock_held_ = false;
};

// The unreadable file is kept beside the store under this name.
std::filesystem::path aside_name(const std::filesystem::path& file, const std::string& utc_stamp);

} // namespace brenlo
