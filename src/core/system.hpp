#pragma once
// What each operating system answers its own way, behind one plain function
// each; the implementation is picked by file name (system_linux.cpp).
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

#include "base/result.hpp"

namespace brenlo {

// The full path of the program this process runs.
Result<std::filesystem::path> running_program_path();

// When the file `info` describes was last modified, to the nanosecond where
// the file system keeps it.
std::timespec modification_time(const struct stat& info);

} // namespace brenlo
