#pragma once
#include <string>

namespace brenlo {

// A random version 4 UUID, lowercase, hyphenated 8-4-4-4-12.
std::string new_uuid_v4();

} // namespace brenlo
