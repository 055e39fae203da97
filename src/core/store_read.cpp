/*
 * Opens the store file, checks through the open descriptor what it is, reads its bytes and splits
 * the parsed object into accepted values and left-out keys. A failed system call or an
 * unacceptable file comes back as a StoreRead of kind unreadable, with the reason in its problem
 * text. Size is checked before parsing and depth after it, one top-level value at a time, so one
 * bad value costs its own key and not the whole store.
 */
#include "core/store_read.hpp"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_descriptor.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace brenlo {

namespace {

StoreRead unreadable(const std::filesystem::path& file, const std::string& why) {
    StoreRead result;
    result.kind = StoreRead::Kind::unreadable;
    result.problem = "Brenlo cannot read its store file " + file.string() + " (" + why +
                     "), so it keeps that file as it is and saves nothing over it.";
    return result;
}

std::string size_text() { return "larger than " + std::to_string(store_size_limit >> 20) + " MiB"; }

} // namespace

bool nested_deeper_than(const nlohmann::json& value, std::size_t limit) {
    // Each entry pairs a value with its own depth, the outermost counting as 1. With a limit of 1,
    // [1] passes, since the number is skipped as not structured, while [[]] puts the inner array
    // at depth 2 and is reported.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (!at->is_structured()) continue;
        if (depth > limit) return true;
        for (const auto& child : *at) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

std::optional<FileStamp> stamp_of_file(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return FileStamp::of(info);
}

StoreRead read_store_file(const std::filesystem::path& file) {
    // Non-blocking, so that a FIFO in the file's place cannot hold the caller.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        struct stat link {};
        // ENOENT also comes from a link whose target is gone. lstat looks at the link itself,
        // which tells that case from a store that is missing.
        if (error == ENOENT && ::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return unreadable(file, "it is a symbolic link to a file that does not exist");
        }
        if (error == ENOENT) return {};
        if (error == ELOOP) return unreadable(file, "its symbolic links go round in a loop");
        return unreadable(file, errno_text(error));
    }
    // fstat asks about the file already open, so a rename in between cannot make these checks
    // describe another file.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unreadable(file, errno_text(errno));
    if (!S_ISREG(info.st_mode)) return unreadable(file, "it is not a regular file");
    if (static_cast<std::size_t>(info.st_size) > store_size_limit) return unreadable(file, "it is " + size_text());

    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // Read up to one byte past the limit: a file that grows while it is read
    // is still caught.
    while (got <= store_size_limit) {
        // A full buffer must grow before the read, because a request for zero bytes returns 0 and
        // would look like the end of the file. A 100-byte file fills its buffer, which grows to
        // 4296 bytes, and the next read finds the real end.
        if (got == bytes.size()) bytes.resize(std::min(store_size_limit + 1, bytes.size() * 2 + 4096));
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unreadable(file, errno_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > store_size_limit) return unreadable(file, "it is " + size_text());
    bytes.resize(got);

    StoreRead result;
    // The stamp describes the file as it was before its bytes were read.
    result.stamp = FileStamp::of(info);
    result.kind = StoreRead::Kind::read;
    // An empty file counts as read with no values, not as malformed.
    if (bytes.empty()) return result;
    ReadJson parsed = read_json(bytes);
    if (!parsed.value.is_object()) {
        result.kind = StoreRead::Kind::malformed;
        return result;
    }
    for (auto& [key, value] : parsed.value.get_ref<nlohmann::json::object_t&>()) {
        // A value that repeats a key has lost an earlier copy in reading: it
        // is no more to be trusted than one nested past the limit.
        if (parsed.repeating.contains(key) || nested_deeper_than(value, store_depth_limit)) {
            result.left_out.push_back(key);
            continue;
        }
        result.values.emplace(key, std::move(value));
    }
    return result;
}

} // namespace brenlo
