#include "core/store_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file.hpp"
#include "core/json_text.hpp"

namespace brenlo {

namespace fs = std::filesystem;

namespace {

std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<StoreFile>>& registry() {
    static std::map<std::string, std::shared_ptr<StoreFile>> stores;
    return stores;
}

std::string registry_key(const fs::path& file) {
    std::error_code error;
    const auto absolute = fs::absolute(file, error);
    return (error ? file : absolute).lexically_normal().string();
}

fs::path lock_path(const fs::path& file) {
    // Built by appending: GCC 12 at -O3 warns falsely about "." + name.
    std::string name(1, '.');
    name += file.filename().string();
    name += ".lock";
    return file.parent_path() / name;
}

std::string utc_stamp_now() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto day = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{now - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

} // namespace

fs::path aside_name(const fs::path& file, const std::string& utc_stamp) {
    return file.parent_path() / (file.filename().string() + ".unreadable-" + utc_stamp);
}

std::shared_ptr<StoreFile> StoreFile::open(const fs::path& file) {
    const std::lock_guard guard(registry_mutex);
    auto& stores = registry();
    const auto key = registry_key(file);
    if (const auto found = stores.find(key); found != stores.end()) return found->second;
    std::shared_ptr<StoreFile> store(new StoreFile(key));
    store->take_lock();
    store->read_from_disk();
    stores.emplace(key, store);
    return store;
}

void StoreFile::forget_all_for_tests() {
    const std::lock_guard guard(registry_mutex);
    registry().clear();
}

StoreFile::StoreFile(fs::path file) : file_(std::move(file)) {}

StoreFile::~StoreFile() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

void StoreFile::take_lock() {
    if (lock_fd_ < 0) {
        std::error_code error;
        fs::create_directories(file_.parent_path(), error);
        lock_fd_ = ::open(lock_path(file_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_fd_ < 0) return;
    }
    lock_held_ = ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0;
}

void StoreFile::read_from_disk() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return; // a missing file is an empty store
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    if (text.empty()) return;
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        preserve_pending_ = true;
        return;
    }
    for (auto& [key, value] : parsed.get_ref<nlohmann::json::object_t&>()) {
        entries_[key].tree = std::move(value);
    }
}

const nlohmann::json& StoreFile::tree_of(Entry& entry) {
    if (!entry.tree) {
        // Only text the store rendered itself is ever parsed here.
        entry.tree = nlohmann::json::parse(entry.text, nullptr, /*allow_exceptions=*/false);
    }
    return *entry.tree;
}

const std::string& StoreFile::text_of(Entry& entry) {
    if (entry.text.empty()) append_pretty_json(*entry.tree, entry.text, 2);
    return entry.text;
}

std::optional<nlohmann::json> StoreFile::get(const std::string& key) const {
    return read(key, [](const nlohmann::json* value) -> std::optional<nlohmann::json> {
        if (!value) return std::nullopt;
        return *value;
    });
}

void StoreFile::set(const std::string& key, nlohmann::json value) {
    const std::lock_guard guard(mutex_);
    entries_[key] = Entry{std::move(value), {}, {}};
}

void StoreFile::preserve_before_next_save() {
    const std::lock_guard guard(mutex_);
    preserve_pending_ = true;
}

bool StoreFile::holds_lock() const {
    const std::lock_guard guard(mutex_);
    return lock_held_;
}

SaveOutcome StoreFile::save() {
    const std::lock_guard guard(mutex_);
    if (!lock_held_) {
        // The folder may not have been writable when the store was opened.
        if (lock_fd_ < 0) take_lock();
        if (!lock_held_) {
            return {false, lock_fd_ < 0 ? "cannot create " + lock_path(file_).string()
                                        : "the store " + file_.string() + " is in use by another Brenlo process"};
        }
    }

    if (preserve_pending_) {
        std::error_code error;
        if (fs::exists(file_, error) && fs::file_size(file_, error) > 0) {
            std::ifstream in(file_, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            auto target = aside_name(file_, utc_stamp_now());
            for (int n = 2; fs::exists(target, error); ++n) {
                target = aside_name(file_, utc_stamp_now() + "-" + std::to_string(n));
            }
            // Never write over what could not be read before it is safe elsewhere.
            if (!in || !write_file_atomically(target, bytes.str())) {
                return {false, "cannot keep the unreadable store aside at " + target.string()};
            }
        }
        preserve_pending_ = false;
    }

    // The library's pretty form of the whole object, put together from each
    // value's own text.
    std::size_t size = 4;
    for (auto& [key, entry] : entries_) size += key.size() + text_of(entry).size() + 8;
    std::string text;
    text.reserve(size);
    for (auto& [key, entry] : entries_) {
        text += text.empty() ? "{\n  " : ",\n  ";
        append_json_string(key, text);
        text += ": ";
        text += text_of(entry);
    }
    text += text.empty() ? "{}" : "\n}";
    if (auto written = write_file_atomically(file_, text); !written) {
        return {false, written.error()};
    }
    return {};
}

} // namespace brenlo
