#pragma once
// One JSON file holding the program's values side by side, kept in memory and
// written whole, atomically, on every save. What the file held is never lost:
// a file that cannot be read is never written over, one that cannot be
// understood is kept aside first, and a change another program made to it
// is taken in, or kept aside, before the next save.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "core/atomic_file.hpp"
#include "core/records.hpp"
#include "core/state_text.hpp"
#include "core/store_lock.hpp"

namespace brenlo {

// The task state as kept beside its value: the record, while no change has
// taken it (a change hands it back once answered, so that a large state is
// never copied), and the texts of its thoughts and finished tasks for the
// next writing.
struct KeptState {
    std::optional<AppState> record;
    StateTexts texts{2}; // the value's depth in the file
};

// The records a value was last read into or written from, beside the value.
struct KeptRecords {
    std::optional<KeptState> state;         // of the value "state"
    std::optional<ReminderConfig> reminder; // of the value "reminder"
};

class StoreFile {
public:
    // The program makes one store per file and hands it to whoever needs it.
    // The file is read and its inter-process lock tried on first use, not
    // here, so a start that only hands its command line to the running Brenlo
    // never touches them. A missing, malformed or unreadable file gives an
    // empty store.
    explicit StoreFile(const std::filesystem::path& file);

    std::optional<nlohmann::json> get(const std::string& key);
    // Hands the value under `key` (or null when missing) to `reader` without
    // copying it, under the store's lock.
    template <class Reader>
    auto read(const std::string& key, Reader&& reader) {
        const std::lock_guard guard(mutex_);
        open_once();
        const auto found = entries_.find(key);
        return reader(found == entries_.end() ? nullptr : &tree_of(found->second));
    }

private:
    struct Entry;

public:
    // A value as the store holds it, seen under the store's lock.
    class Held {
    public:
        // The records the value's reader or writer keeps beside it: emptied
        // whenever the value is set as a tree or taken in from the file, so
        // they never outlive the value they were made for.
        KeptRecords& kept() { return entry_.kept; }
        // The value itself, made from its text on first need.
        const nlohmann::json& tree() { return tree_of(entry_); }

    private:
        friend class StoreFile;
        explicit Held(Entry& entry) : entry_(entry) {}
        Entry& entry_;
    };
    // Hands `use` the value under `key` as held, or null when it is missing.
    template <class Use>
    auto use_held(const std::string& key, Use&& use) {
        const std::lock_guard guard(mutex_);
        open_once();
        const auto found = entries_.find(key);
        if (found == entries_.end()) return use(static_cast<Held*>(nullptr));
        Held held(found->second);
        return use(&held);
    }
    // Sets the value under `key` as the text `write(text, kept)` appends to
    // `text` (the value nested one level deep), so that no tree is made for
    // it; what `write` leaves in `kept` stays beside it. The text goes into
    // the buffer the value's last text used: a large state, rewritten on
    // every change, then needs no new memory.
    template <class Write>
    void write_held(const std::string& key, Write&& write) {
        const std::lock_guard guard(mutex_);
        open_once();
        Entry& entry = entries_[key];
        entry.tree.reset();
        entry.text.clear();
        write(entry.text, entry.kept);
        unsaved_ = true;
    }
    void set(const std::string& key, nlohmann::json value);
    Status save();

    // The value under `key` was found but could not be read: keep the file as
    // it is on disk aside before the next save replaces it.
    void preserve_before_next_save();

    // What the person should hear of the last save besides its outcome: that
    // an earlier file was kept aside, where and why. Given once.
    std::optional<std::string> take_notice();

    // Takes the lock when it has come free, and takes in the file's content
    // when another program changed it since this store last read or wrote it.
    void refresh();

    // Why changes are not reaching the file, or nothing while they are: the
    // file cannot be read, or the last save failed.
    std::optional<std::string> problem();

    using Lock = StoreLock::State;
    // Whether this process holds the store's lock; `busy` when another
    // process does. Nothing is written without it.
    Lock lock_state();
    bool holds_lock() { return lock_state() == Lock::held; }
    const std::filesystem::path& path() const { return file_; }

    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

private:
    void open_once();
    void take_in_file();
    void take_lock();
    Status keep_aside_what_is_on_disk();
    void keep_aside_before_saving(const char* why);
    bool keep_memory_aside();
    struct Rendered {
        std::vector<std::string> joints;      // "{\n  \"key\": " and the like
        std::vector<std::string_view> pieces; // the whole file, in order
        std::size_t size = 0;
    };
    Rendered render();
    Status failed(std::string error);

    std::filesystem::path file_;
    std::mutex mutex_;
    // Tried on first use, together with the first reading of the file.
    StoreLock lock_;
    // A value is kept as the tree read from the file or set, as the text a
    // writer rendered it to, or both; each is made from the other on demand.
    struct Entry {
        std::optional<nlohmann::json> tree;
        std::string text; // empty until rendered
        KeptRecords kept; // see Held::kept
    };
    static const nlohmann::json& tree_of(Entry& entry);
    static const std::string& text_of(Entry& entry);

    // Sorted by key, the order the file is written in.
    std::map<std::string, Entry, std::less<>> entries_;
    // Memory holds changes that are not in the file yet.
    bool unsaved_ = false;
    // The file as this store last read or wrote it; nothing when there was none.
    std::optional<FileStamp> known_;
    // Set while the file is there but cannot be read: it is then never replaced.
    std::optional<std::string> unreadable_;
    // Why the file on disk is to be kept aside before the next save replaces
    // it; nothing while it need not be.
    std::optional<std::string> keep_aside_because_;
    // What the person should hear of the last keeping aside.
    std::optional<std::string> notice_;
    std::optional<std::string> last_failure_;
};

} // namespace brenlo
