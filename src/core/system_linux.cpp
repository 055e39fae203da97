/*
 * Answers from what Linux provides: the /proc/self/exe link names the running program, and st_mtim
 * already holds seconds and nanoseconds, so it is returned unchanged.
 */
#include "core/system.hpp"

#include <system_error>

namespace brenlo {

Result<std::filesystem::path> running_program_path() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Error{"the program's own path is unknown: " + error.message()};
    return program;
}

std::timespec modification_time(const struct stat& info) { return info.st_mtim; }

} // namespace brenlo
