#pragma once
// The store file's text: the same bytes as nlohmann's dump(2) with non-ASCII
// kept and broken UTF-8 replaced, written faster. Most strings in the store
// are plain ASCII ids, timestamps and short texts; those are copied whole
// instead of being decoded byte by byte.
#include <string>

#include <nlohmann/json.hpp>

namespace brenlo {

std::string pretty_json(const nlohmann::json& value);

// The same form appended to `out` for a value nested `indent` spaces deep.
void append_pretty_json(const nlohmann::json& value, std::string& out, std::size_t indent);

// A string as JSON text, quoted and escaped the way the library writes it
// (non-ASCII kept, broken UTF-8 replaced); the compact and pretty forms agree.
void append_json_string(const std::string& text, std::string& out);

} // namespace brenlo
