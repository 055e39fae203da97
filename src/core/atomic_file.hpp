#pragma once
#include <ctime>
#include <filesystem>
#include <span>
#include <string_view>

#include <sys/stat.h>

#include "base/result.hpp"

namespace brenlo {

// What tells one version of a file from another without reading it: a file
// replaced by a rename has another inode, one rewritten in place another size
// or modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec modified{};

    static FileStamp of(const struct stat& info);
    bool operator==(const FileStamp& other) const;
};

// Replaces `file` with `bytes` so that a crash at any moment leaves either the
// old or the new content: a temporary file in the same folder, flushed, renamed
// over the target, then the folder flushed.
// `written`, when given, receives the stamp of the new file.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes, FileStamp* written = nullptr);
// The same for content given in pieces, written one after another without
// first being joined.
Status write_file_atomically(const std::filesystem::path& file, std::span<const std::string_view> pieces,
                             FileStamp* written = nullptr);

} // namespace brenlo
