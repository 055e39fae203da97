#include "core/atomic_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/file_descriptor.hpp"
#include "core/system.hpp"
#include "core/text.hpp"

namespace brenlo {

namespace {

Error system_error(const std::string& what) { return Error{what + ": " + errno_text(errno)}; }

bool write_all(int fd, std::span<const std::string_view> pieces) {
    // One call for the whole content where it fits: each extra write costs
    // more than the copy it saves.
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        if (!piece.empty()) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    std::span<iovec> left(vectors);
    while (!left.empty()) {
        const ssize_t written =
            ::writev(fd, left.data(), static_cast<int>(std::min<std::size_t>(left.size(), IOV_MAX)));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto done = static_cast<std::size_t>(written);
        while (!left.empty() && done >= left.front().iov_len) {
            done -= left.front().iov_len;
            left = left.subspan(1);
        }
        if (done > 0) {
            left.front().iov_base = static_cast<char*>(left.front().iov_base) + done;
            left.front().iov_len -= done;
        }
    }
    return true;
}

} // namespace

FileStamp FileStamp::of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, modification_time(info)};
}

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes, FileStamp* written) {
    return write_file_atomically(file, std::span<const std::string_view>(&bytes, 1), written);
}

Status write_file_atomically(const std::filesystem::path& file, std::span<const std::string_view> pieces,
                             FileStamp* written) {
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    std::string name(1, '.'); // appended, not "." + name: GCC 12 at -O3 warns falsely
    name += file.filename().string();
    name += ".XXXXXX";
    std::string temp = (folder / name).string();
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return system_error("cannot create a file in " + folder.string());

    const auto fail = [&](const std::string& what) {
        Error error = system_error(what);
        ::unlink(temp.c_str());
        return error;
    };
    // Errors name the file the person knows, not the temporary beside it.
    if (!write_all(fd.get(), pieces)) return fail("cannot write " + file.string());
    if (::fsync(fd.get()) != 0) return fail("cannot flush " + file.string());
    // Taken before the rename, which changes neither the inode nor the
    // modification time, so no other writer can slip in between.
    struct stat info {};
    if (written != nullptr && ::fstat(fd.get(), &info) == 0) *written = FileStamp::of(info);
    if (::close(fd.release()) != 0) return fail("cannot close " + file.string());
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot replace " + file.string());

    // The rename is durable only once the folder itself is flushed.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

} // namespace brenlo
