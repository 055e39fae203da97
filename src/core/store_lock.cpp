#include "core/store_lock.hpp"

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/store_paths.hpp"
#include "core/text.hpp"

namespace brenlo {

namespace fs = std::filesystem;

namespace {

constexpr auto lock_wait = std::chrono::milliseconds(300);

// Only the lock's holder writes, so with the lock held every temporary of
// the store is left over from a process that was killed mid-save.
void remove_stale_temporaries(const fs::path& file) {
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
        if (!is_temporary_of(file, it->path().filename().string())) continue;
        if (it->is_regular_file(error) && !it->is_symlink(error)) ::unlink(it->path().c_str());
    }
}

} // namespace

Status StoreLock::take() {
    if (state_ == State::held) return {};
    if (fd_.get() < 0) {
        std::error_code error;
        fs::create_directories(store_file_.parent_path(), error);
        const auto lock = lock_path(store_file_);
        // Never through a link: the lock must not create or open a file
        // somewhere else.
        fd_ = FileDescriptor(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        // A lock file left in a folder that has since become read-only still locks.
        if (fd_.get() < 0 && errno == EROFS)
            fd_ = FileDescriptor(::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd_.get() < 0) {
            const int why = errno;
            state_ = State::unavailable;
            return Error{
                "Brenlo cannot create " + lock.string() + ": " +
                (why == ELOOP ? std::string("it is a symbolic link, which Brenlo does not follow") : errno_text(why))};
        }
    }
    // Another Brenlo process holds the store only for one command, mostly a
    // few milliseconds: wait that long rather than work without the file.
    const auto deadline = std::chrono::steady_clock::now() + lock_wait;
    for (;;) {
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            state_ = State::held;
            break;
        }
        state_ = errno == EWOULDBLOCK ? State::busy : State::unavailable;
        if (state_ != State::busy || std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    remove_stale_temporaries(store_file_);
    if (const auto target = write_target(store_file_); target && *target != store_file_) {
        remove_stale_temporaries(*target);
    }
    return {};
}

} // namespace brenlo
