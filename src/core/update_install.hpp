#pragma once
// Unpacking an update archive and putting it in place of the install folder
// the program runs from.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace brenlo {

// Unpacks a gzip tar archive into `destination`, an empty folder, and gives
// back the one folder the archive holds (the new install folder, under any
// name). Refuses the whole archive for an absolute path, a ".." part, any
// link (symbolic or hard), a device or pipe, or more than one top-level
// entry. Permissions are kept without set-id bits and without
// group or world write.
Result<std::filesystem::path> unpack_update_archive(const std::filesystem::path& archive,
                                                    const std::filesystem::path& destination);

// Puts `new_folder` (a sibling on the same file system) in place of
// `install_folder`: the old folder is renamed aside, the new one renamed into
// place, and the old one removed only then. The new folder must hold
// `program` (a path relative to it), and is flushed to disk first. On any
// failure the old install folder is where it was.
Status replace_install_folder(const std::filesystem::path& install_folder, const std::filesystem::path& new_folder,
                              const std::filesystem::path& program);

// A fresh name beside `install_folder` for one of the update's own temporary
// things ("download", "new", "old"): ".<name>.<purpose>-<random>".
std::filesystem::path update_sibling(const std::filesystem::path& install_folder, const std::string& purpose);

// Removes what an interrupted update may have left beside the install folder.
void remove_update_leftovers(const std::filesystem::path& install_folder);

} // namespace brenlo
