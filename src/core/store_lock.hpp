#pragma once
// The lock that lets one Brenlo process at a time write the store: a file
// beside the store, locked with flock, so that the system lets it go when the
// process ends however it ends.
#include <filesystem>
#include <utility>

#include "base/result.hpp"
#include "core/file_descriptor.hpp"

namespace brenlo {

class StoreLock {
public:
    enum class State {
        untried,     // not asked for yet
        held,        // by this process, until it ends
        busy,        // another process holds it
        unavailable, // it cannot be taken at all, such as where the lock file cannot be made
    };

    explicit StoreLock(std::filesystem::path store_file) : store_file_(std::move(store_file)) {}

    // Takes the lock unless it is held already, waiting a moment while
    // another process holds it. Taken, it clears away the temporary files a
    // process killed mid-save left. The error says why the lock file could
    // not be opened; a lock another process holds is no error.
    Status take();
    State state() const { return state_; }

private:
    std::filesystem::path store_file_;
    FileDescriptor fd_;
    State state_ = State::untried;
};

} // namespace brenlo
