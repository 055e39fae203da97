/*
 * Unpacks a gzip tar archive through libarchive and gives back the one folder it holds. Each
 * entry's header is checked for its path and kind and rewritten to a place under the destination
 * before copy_entry hands it to the disk writer. The first refusal stops the work, and what was
 * written by then stays for the caller to remove. The count of top-level names can be judged only
 * after the last entry.
 */
#include "core/update_install.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>

namespace brenlo {
namespace fs = std::filesystem;
namespace {

// Reader and writer each have their own release function in libarchive. Holding them in a
// unique_ptr frees both on each early return.
struct ReaderDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterDeleter {
    void operator()(archive* handle) const { archive_write_free(handle); }
};

// The library gives null when no message is set, and a std::string must not be built from null.
// The text is copied because it belongs to the handle.
std::string archive_error(archive* handle) {
    const char* text = archive_error_string(handle);
    return text != nullptr ? text : "unknown archive error";
}

// The entry's path relative to the archive's root, or nothing when it may not
// be unpacked. "." and leading "./" are dropped.
std::optional<fs::path> safe_relative(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return std::nullopt;
    }
    fs::path relative;
    // "./a/b/" splits into ".", "a", "b" and an empty last part, and comes out as "a/b". A ".." is
    // refused wherever it stands, even in "a/../b", which would stay inside.
    for (const auto& part : fs::path(name)) {
        if (part == "..") {
            return std::nullopt;
        }
        if (part == "." || part.empty()) {
            continue;
        }
        relative /= part;
    }
    return relative;
}

// archive_read_extract2 would turn a refused entry into a mere warning; every
// refusal here must stop the unpacking.
Status copy_entry(archive* reader, archive_entry* entry, archive* writer) {
    // libarchive's failure codes are negative and lower when worse, so below ARCHIVE_WARN means
    // failed or fatal. A mere warning lets the unpacking go on.
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
        return Error{archive_error(writer)};
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        // `block` points to memory of the reader that holds until the next read, so it is written
        // at once. `offset` keeps the gaps of a sparse file in their place.
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            return Error{archive_error(reader)};
        }
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return Error{archive_error(writer)};
        }
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) {
        return Error{archive_error(writer)};
    }
    return {};
}

} // namespace

Result<fs::path> unpack_update_archive(const fs::path& archive_path, const fs::path& destination) {
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        return Error{"the archive library could not be started"};
    }
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Absolute names are made here from checked relative ones, so the
    // library's own refusal of absolute names stays off.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
        return Error{"the update archive could not be opened: " + archive_error(reader.get())};
    }

    std::set<fs::path> top_level;
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status < ARCHIVE_WARN) {
            return Error{"the update archive could not be read: " + archive_error(reader.get())};
        }
        const char* raw_name = archive_entry_pathname(entry);
        // Copied because the entry owns the raw text and its pathname is replaced further down,
        // while the messages still need the old name. A null name becomes empty, which
        // safe_relative refuses.
        const std::string name = raw_name != nullptr ? raw_name : "";
        const auto relative = safe_relative(name);
        if (!relative) {
            return Error{"the update archive holds a path that leads out of its folder: " + name};
        }
        if (relative->empty()) {
            continue; // the archive's "./"
        }
        // A release is made of files and folders only. Links are refused
        // whatever their text says: a chain of links that each look inside
        // (x -> .., y -> x/..) resolves outside.
        const auto type = archive_entry_filetype(entry);
        // A hard link is known by its target name and not by a file type of its own, so the type
        // test alone would let it through.
        if (archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
            return Error{"the update archive holds a link, which a release never does: " + name};
        }
        if (type != AE_IFREG && type != AE_IFDIR) {
            return Error{"the update archive holds something that is neither a file nor a folder: " + name};
        }
        // The set folds repeats: "app/bin/x" and "app/share/y" both add "app", so the archive
        // still counts as one folder.
        top_level.insert(*relative->begin());
        archive_entry_set_pathname(entry, (destination / *relative).c_str());
        // The mask takes away set-id bits and group and world write: 04775 becomes 0755 and 0666
        // becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (const Status copied = copy_entry(reader.get(), entry, writer.get()); !copied) {
            return Error{"the update archive could not be unpacked at " + name + ": " + copied.error()};
        }
    }
    // Times and modes of folders may be set only on closing, so a failure here counts like one at
    // an entry.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        return Error{"the update archive could not be unpacked: " + archive_error(writer.get())};
    }
    if (top_level.size() != 1) {
        return Error{"the update archive does not hold exactly one folder"};
    }
    const fs::path folder = destination / *top_level.begin();
    std::error_code error;
    // An archive with one plain file at the top passes the count and is turned away here. The
    // status is taken without following links.
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        return Error{"the update archive does not hold exactly one folder"};
    }
    return folder;
}

} // namespace brenlo
