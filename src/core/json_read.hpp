#pragma once
// JSON text read into a tree while noticing what the library's own reader
// passes over in silence: an object that names a key twice, whose earlier
// value a reader would otherwise drop without a trace.
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brenlo {

struct ReadJson {
    bool ok = false;      // the text is one whole JSON value
    nlohmann::json value; // where a key repeats, its last value, as the library reads it
    // Keys of the outermost object whose values repeat a key at any depth,
    // or that are repeated themselves.
    std::set<std::string, std::less<>> repeating;
};

// Without recursion, so any depth is read with a bounded stack; at the cost
// of the library's own parse.
ReadJson read_json(std::string_view text);

} // namespace brenlo
