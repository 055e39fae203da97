#include "core/store_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json_text.hpp"
#include "core/store_read.hpp"
#include "core/text.hpp"

namespace brenlo {

namespace fs = std::filesystem;

namespace {

// The file's name made whole, so that the messages and the lock name one
// file however the caller spelled it.
fs::path whole_path(const fs::path& file) {
    std::error_code error;
    const auto absolute = fs::absolute(file, error);
    return (error ? file : absolute).lexically_normal();
}

// Built by appending: GCC 12 at -O3 warns falsely about "." + name.
std::string hidden_sibling(const fs::path& file, const char* suffix) {
    std::string name(1, '.');
    name += file.filename().string();
    name += suffix;
    return name;
}

constexpr auto lock_wait = std::chrono::milliseconds(300);

fs::path lock_path(const fs::path& file) { return file.parent_path() / hidden_sibling(file, ".lock"); }

std::string utc_stamp_now() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto day = std::chrono::floor<std::chrono::days>(now);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{now - day};
    char buffer[32];
    // The buffer holds the longest stamp a four-digit year gives.
    (void)std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
    return buffer;
}

// A name beside the store that nothing holds yet.
template <class Name>
fs::path free_name(const fs::path& file, Name name) {
    const std::string stamp = utc_stamp_now();
    auto target = name(file, stamp);
    std::error_code error;
    for (int n = 2; fs::exists(target, error) || fs::is_symlink(target, error); ++n) {
        target = name(file, stamp + "-" + std::to_string(n));
    }
    return target;
}

} // namespace

Result<fs::path> write_target(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
    // The person linked the store elsewhere (a synced or backed-up folder):
    // the file the link leads to is the one replaced, in its own folder, and
    // the link stays. A link that leads nowhere is never replaced by a file.
    std::error_code error;
    fs::path target = fs::canonical(file, error);
    if (error) {
        const std::string why = error == std::errc::too_many_symbolic_link_levels ? "its links go round in a loop"
                                : error == std::errc::no_such_file_or_directory ? "the file it links to does not exist"
                                                                                : error.message();
        return Error{"Brenlo does not save its store: " + file.string() + " is a symbolic link, and " + why + "."};
    }
    return target;
}

fs::path aside_name(const fs::path& file, const std::string& utc_stamp) {
    return file.parent_path() / (file.filename().string() + ".unreadable-" + utc_stamp);
}

fs::path unsaved_name(const fs::path& file, const std::string& utc_stamp) {
    return file.parent_path() / (file.filename().string() + ".unsaved-" + utc_stamp);
}

StoreFile::StoreFile(const fs::path& file) : file_(whole_path(file)) {}

StoreFile::~StoreFile() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

void StoreFile::open_once() {
    if (opened_) return;
    opened_ = true;
    take_lock();
    take_in_file();
}

void StoreFile::take_lock() {
    if (lock_fd_ < 0) {
        std::error_code error;
        fs::create_directories(file_.parent_path(), error);
        const auto lock = lock_path(file_);
        // Never through a link: the lock must not create or open a file
        // somewhere else.
        lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A lock file left in a folder that has since become read-only still locks.
        if (lock_fd_ < 0 && errno == EROFS) lock_fd_ = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock_fd_ < 0) {
            last_failure_ = "Brenlo cannot create " + lock.string() + ": " +
                            (errno == ELOOP ? std::string("it is a symbolic link, which Brenlo does not follow")
                                            : errno_text(errno));
            return;
        }
    }
    // Another Brenlo process holds the store only for one command, mostly a
    // few milliseconds: wait that long rather than work without the file.
    const auto deadline = std::chrono::steady_clock::now() + lock_wait;
    for (;;) {
        lock_held_ = ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0;
        lock_busy_ = !lock_held_ && errno == EWOULDBLOCK;
        if (!lock_busy_ || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!lock_held_) return;
    remove_stale_temporaries(file_);
    if (const auto target = write_target(file_); target && *target != file_) remove_stale_temporaries(*target);
}

void StoreFile::remove_stale_temporaries(const fs::path& file) {
    // Only the lock's holder writes, so with the lock held every temporary of
    // the store is left over from a process that was killed mid-save.
    const std::string prefix = hidden_sibling(file, ".");
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto dot = name.rfind('.');
        if (!name.starts_with(prefix) || dot < prefix.size() - 1 || name.size() - dot != 7) continue;
        if (it->is_regular_file(error) && !it->is_symlink(error)) ::unlink(it->path().c_str());
    }
}

void StoreFile::take_in_file() {
    StoreRead read = read_store_file(file_);
    switch (read.kind) {
    case StoreRead::Kind::missing:
        // Memory keeps what it holds; the next save writes the file again.
        unreadable_.reset();
        known_.reset();
        return;
    case StoreRead::Kind::unreadable:
        unreadable_ = std::move(read.problem);
        return;
    case StoreRead::Kind::malformed:
        unreadable_.reset();
        keep_aside_before_saving("it was not a JSON object");
        known_ = read.stamp;
        return;
    case StoreRead::Kind::read:
        break;
    }
    unreadable_.reset();
    // Changes not yet in any file go beside it first; where even that fails,
    // memory stays as it is and the other version is kept aside on saving.
    if (unsaved_ && !keep_memory_aside()) return;
    // A value left out of the file keeps the version memory has, if any: the
    // file is kept aside whole before the next save, so neither is lost.
    decltype(entries_) kept;
    for (const auto& key : read.left_out) {
        if (auto entry = entries_.extract(key)) kept.insert(std::move(entry));
    }
    entries_ = std::move(kept);
    for (auto& [key, value] : read.values) entries_[key].tree = std::move(value);
    if (!read.left_out.empty()) keep_aside_before_saving("part of it was nested too deeply or named a key twice");
    known_ = read.stamp;
    unsaved_ = false;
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

std::optional<nlohmann::json> StoreFile::get(const std::string& key) {
    return read(key, [](const nlohmann::json* value) -> std::optional<nlohmann::json> {
        if (!value) return std::nullopt;
        return *value;
    });
}

void StoreFile::set(const std::string& key, nlohmann::json value) {
    const std::lock_guard guard(mutex_);
    open_once();
    entries_[key] = Entry{std::move(value), {}, {}};
    unsaved_ = true;
}

void StoreFile::preserve_before_next_save() {
    const std::lock_guard guard(mutex_);
    open_once();
    keep_aside_before_saving("part of it was not in a form Brenlo reads");
}

void StoreFile::refresh() {
    const std::lock_guard guard(mutex_);
    open_once();
    if (!lock_held_) take_lock();
    if (unreadable_ || stamp_of_file(file_) != known_) take_in_file();
}

std::optional<std::string> StoreFile::problem() {
    const std::lock_guard guard(mutex_);
    open_once();
    return unreadable_ ? unreadable_ : last_failure_;
}

StoreFile::Lock StoreFile::lock_state() {
    const std::lock_guard guard(mutex_);
    open_once();
    return lock_held_ ? Lock::held : lock_busy_ ? Lock::busy : Lock::unavailable;
}

Status StoreFile::failed(std::string error) {
    last_failure_ = error;
    return Error{std::move(error)};
}

Status StoreFile::keep_aside_what_is_on_disk() {
    std::error_code error;
    if (!fs::is_regular_file(file_, error) || fs::file_size(file_, error) == 0) return {};
    const auto target = free_name(file_, aside_name);
    // A second name for the same bytes costs nothing and cannot tear; where
    // the file system has no hard links, the bytes are copied.
    if (::linkat(AT_FDCWD, file_.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in || !write_file_atomically(target, bytes.str())) {
            return Error{"Brenlo cannot keep the earlier store file aside at " + target.string() +
                         ", so it saves nothing over it."};
        }
    }
    notice_ = "Brenlo kept its earlier store file as " + target.string() + ", because " + aside_why_ + ".";
    return {};
}

std::optional<std::string> StoreFile::take_notice() {
    const std::lock_guard guard(mutex_);
    return std::exchange(notice_, std::nullopt);
}

void StoreFile::keep_aside_before_saving(const char* why) {
    if (!preserve_pending_) aside_why_ = why;
    preserve_pending_ = true;
}

StoreFile::Rendered StoreFile::render() {
    // The library's pretty form of the whole object: each value's own text,
    // joined by its key, written in pieces rather than copied into one.
    Rendered whole;
    whole.joints.reserve(entries_.size() + 1);
    for (const auto& [key, entry] : entries_) {
        std::string joint = whole.joints.empty() ? "{\n  " : ",\n  ";
        append_json_string(key, joint);
        joint += ": ";
        whole.joints.push_back(std::move(joint));
    }
    whole.joints.emplace_back(entries_.empty() ? "{}" : "\n}");
    auto joint = whole.joints.begin();
    for (auto& [key, entry] : entries_) {
        whole.pieces.emplace_back(*joint++);
        whole.pieces.emplace_back(text_of(entry));
    }
    whole.pieces.emplace_back(*joint);
    for (const auto piece : whole.pieces) whole.size += piece.size();
    return whole;
}

bool StoreFile::keep_memory_aside() {
    const Rendered whole = render();
    return write_file_atomically(free_name(file_, unsaved_name), whole.pieces).ok();
}

Status StoreFile::save() {
    const std::lock_guard guard(mutex_);
    open_once();
    if (!lock_held_) {
        take_lock();
        if (!lock_held_) {
            if (lock_busy_) return failed("The store " + file_.string() + " is in use by another Brenlo process.");
            return failed(last_failure_.value_or("Brenlo cannot lock " + file_.string() + "."));
        }
    }
    if (unreadable_) take_in_file();
    if (unreadable_) return failed(*unreadable_);
    // Another program wrote the file after it was last read here: keep its
    // version rather than write over it unseen.
    if (stamp_of_file(file_) != known_) keep_aside_before_saving("another program changed it while Brenlo was saving");
    if (preserve_pending_) {
        if (auto kept = keep_aside_what_is_on_disk(); !kept) return failed(kept.error());
        preserve_pending_ = false;
    }

    const Rendered whole = render();
    if (whole.size > store_size_limit) {
        return failed("The store would be larger than " + std::to_string(store_size_limit >> 20) +
                      " MiB, more than Brenlo reads back, so it is not saved.");
    }
    const Result<fs::path> destination = write_target(file_);
    if (!destination) return failed(destination.error());
    FileStamp written;
    if (auto done = write_file_atomically(*destination, whole.pieces, &written); !done) {
        return failed("Brenlo cannot save its store: " + done.error());
    }
    known_ = written;
    unsaved_ = false;
    last_failure_.reset();
    return {};
}

} // namespace brenlo
