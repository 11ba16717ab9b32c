#pragma once

namespace tavrin {

// The poster's fixed step for aim glides and drags.
inline constexpr double ticksPerSecond = 120;
inline constexpr double tickInterval = 1.0 / ticksPerSecond;

}  // namespace tavrin
