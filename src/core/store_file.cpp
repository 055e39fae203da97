#include "core/store_file.hpp"

#include <fstream>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "base/json_text.hpp"
#include "core/store_paths.hpp"
#include "core/store_read.hpp"

namespace brenlo {

namespace fs = std::filesystem;

StoreFile::StoreFile(const fs::path& file) : file_(whole_path(file)), lock_(file_) {}

void StoreFile::open_once() {
    if (lock_.state() != StoreLock::State::untried) return;
    take_lock();
    take_in_file();
}

void StoreFile::take_lock() {
    if (auto taken = lock_.take(); !taken) last_failure_ = taken.error();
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
    take_lock();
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
    return lock_.state();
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
    notice_ = "Brenlo kept its earlier store file as " + target.string() + ", because " + *keep_aside_because_ + ".";
    return {};
}

std::optional<std::string> StoreFile::take_notice() {
    const std::lock_guard guard(mutex_);
    return std::exchange(notice_, std::nullopt);
}

void StoreFile::keep_aside_before_saving(const char* why) {
    if (!keep_aside_because_) keep_aside_because_ = why;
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
    take_lock();
    if (lock_.state() == StoreLock::State::busy) {
        return failed("The store " + file_.string() + " is in use by another Brenlo process.");
    }
    if (lock_.state() != StoreLock::State::held) {
        return failed(last_failure_.value_or("Brenlo cannot lock " + file_.string() + "."));
    }
    if (unreadable_) take_in_file();
    if (unreadable_) return failed(*unreadable_);
    // Another program wrote the file after it was last read here: keep its
    // version rather than write over it unseen.
    if (stamp_of_file(file_) != known_) keep_aside_before_saving("another program changed it while Brenlo was saving");
    if (keep_aside_because_) {
        if (auto kept = keep_aside_what_is_on_disk(); !kept) return failed(kept.error());
        keep_aside_because_.reset();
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
