#pragma once
// Reading the store file without trusting it: whatever is in its place, it is
// read with bounded time, memory and stack, and a file that is there but
// cannot be read is told apart from one that is not there at all.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"

namespace brenlo {

// No store Brenlo writes comes near these; anything beyond them is not one.
inline constexpr std::size_t store_size_limit = std::size_t{64} << 20;
inline constexpr std::size_t store_depth_limit = 64;

struct StoreRead {
    enum class Kind {
        missing,    // nothing there: an empty store
        read,       // the values in `values`
        malformed,  // there and readable, but not a JSON object
        unreadable, // there, but it cannot be read: `problem` says why
    };
    Kind kind = Kind::missing;
    std::map<std::string, nlohmann::json, std::less<>> values;
    // The keys whose values nest deeper than the limit or name a key twice
    // at any depth: left out of `values`.
    std::vector<std::string> left_out;
    std::string problem;
    std::optional<FileStamp> stamp; // of the file as read
};

StoreRead read_store_file(const std::filesystem::path& file);

// The file's current stamp, or nothing when there is no file (or no way to
// look at it).
std::optional<FileStamp> stamp_of_file(const std::filesystem::path& file);

// Whether arrays and objects nest more than `limit` levels deep, found
// without recursion.
bool nested_deeper_than(const nlohmann::json& value, std::size_t limit);

} // namespace brenlo
