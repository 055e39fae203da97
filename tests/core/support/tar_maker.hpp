/*
 * Turns a list of entry descriptions into a gzip-compressed pax tar on disk through libarchive.
 * The helper functions each fill in a TarEntry of one kind, and write_tar_gz() walks the list, so
 * the archive holds the entries in the order given. Names and link targets go in unchecked here,
 * since the tests want to see what a reader does with bad ones.
 */
#pragma once
// Gzip tar archives written entry by entry, hostile ones included.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace brenlo::testing {

struct TarEntry {
    enum class Kind { file, folder, symlink, hardlink, fifo };
    std::string name;
    Kind kind = Kind::file;
    std::string content; // the file's bytes, or the link's target
    int mode = 0644;
};

inline TarEntry tar_file(std::string name, std::string content, int mode = 0644) {
    return {std::move(name), TarEntry::Kind::file, std::move(content), mode};
}
inline TarEntry tar_folder(std::string name) { return {std::move(name), TarEntry::Kind::folder, {}, 0755}; }
inline TarEntry tar_symlink(std::string name, std::string target) {
    return {std::move(name), TarEntry::Kind::symlink, std::move(target), 0777};
}
inline TarEntry tar_hardlink(std::string name, std::string target) {
    return {std::move(name), TarEntry::Kind::hardlink, std::move(target), 0644};
}

// Returns false at the first checked call that fails; a partly written file can then remain at the
// path.
inline bool write_tar_gz(const std::filesystem::path& file, const std::vector<TarEntry>& entries) {
    struct WriterFree {
        void operator()(archive* handle) const { archive_write_free(handle); }
    };
    struct EntryFree {
        void operator()(archive_entry* entry) const { archive_entry_free(entry); }
    };
    std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK) {
        return false;
    }
    for (const TarEntry& item : entries) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(item.mode));
        switch (item.kind) {
        case TarEntry::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The tar header carries the size and comes before the data, so it has to be set
            // before the header is written.
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
            break;
        case TarEntry::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case TarEntry::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), item.content.c_str());
            break;
        // A hard link is a regular entry with a link target and no body, so its content is used
        // only as the target.
        case TarEntry::Kind::hardlink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), item.content.c_str());
            break;
        case TarEntry::Kind::fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        // Anything but ARCHIVE_OK counts as failure here, a mere warning included.
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
            return false;
        }
        if (item.kind == TarEntry::Kind::file && !item.content.empty() &&
            archive_write_data(writer.get(), item.content.data(), item.content.size()) < 0) {
            return false;
        }
    }
    // Closing writes the end of the archive and flushes the gzip stream, which can still fail.
    // Freeing the writer would close it too, but WriterFree drops that result.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

} // namespace brenlo::testing
