#pragma once
// The store file's text: the same bytes as nlohmann's dump(2) with non-ASCII
// kept and broken UTF-8 replaced, written faster. Most strings in the store
// are plain ASCII ids, timestamps and short texts; those are copied whole
// instead of being decoded byte by byte.
#include <string>

#include <nlohmann/json.hpp>

namespace brenlo {

std::string pretty_json(const nlohmann::json& value);

} // namespace brenlo
