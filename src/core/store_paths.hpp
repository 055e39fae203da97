#pragma once
// The names the store's files go by: the store itself, the file a save
// replaces where the store is a link, its lock, its temporaries and the
// copies kept beside it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace brenlo {

// The store's name made whole, so that the messages and the lock name one
// file however the caller spelled it.
std::filesystem::path whole_path(const std::filesystem::path& file);

// The file a save replaces: `file` itself, or, where it is a symbolic link,
// the file at the end of its links; an error where that does not exist.
Result<std::filesystem::path> write_target(const std::filesystem::path& file);

// The lock beside the store that only the writing process holds.
std::filesystem::path lock_path(const std::filesystem::path& file);

// Whether `name`, in the folder of `file`, is a temporary file of the kind an
// atomic write of `file` makes and renames over it.
bool is_temporary_of(const std::filesystem::path& file, std::string_view name);

// What could not be read, or was changed by another program and could not be
// taken in, is kept beside the store under this name.
std::filesystem::path aside_name(const std::filesystem::path& file, const std::string& utc_stamp);
// Changes that were only in memory when another program's version of the
// file was taken in are written beside it under this name.
std::filesystem::path unsaved_name(const std::filesystem::path& file, const std::string& utc_stamp);

using StampedName = std::filesystem::path (*)(const std::filesystem::path& file, const std::string& utc_stamp);
// `name` for the time now, with a number added where a file already holds it.
std::filesystem::path free_name(const std::filesystem::path& file, StampedName name);

} // namespace brenlo
