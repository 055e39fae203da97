#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace brenlo {

// "2026-03-05T09:07:00.250+00:00": UTC, numeric offset, a fraction only when
// it is not zero (3, 6 or 9 digits, the fewest that are exact).
std::string format_timestamp(TimePoint moment);

// Any RFC 3339 date-time with a numeric offset or Z; anything else is no time.
std::optional<TimePoint> parse_timestamp(std::string_view text);

} // namespace brenlo
