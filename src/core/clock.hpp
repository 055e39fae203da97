#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace brenlo {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// Time and ids come in from outside so every rule can be tested at fixed moments.
using NowSource = std::function<TimePoint()>;
using IdSource = std::function<std::string()>;

TimePoint system_now();

} // namespace brenlo
