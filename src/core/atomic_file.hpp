#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace brenlo {

struct Done {};

// Replaces `file` with `bytes` so that a crash at any moment leaves either the
// old or the new content: a temporary file in the same folder, flushed, renamed
// over the target, then the folder flushed.
Result<Done> write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

} // namespace brenlo
