#pragma once

#include <chrono>

namespace tavrin {

// The poster's fixed step for aim glides and drags.
inline constexpr double ticksPerSecond = 120;
inline constexpr double tickInterval = 1.0 / ticksPerSecond;
// The same step for the poster's timer: 8'333'333 ns.
inline constexpr auto tickPeriod =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(tickInterval));

}  // namespace tavrin
