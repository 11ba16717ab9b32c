#pragma once

#include <cstdint>

namespace tavrin::commandBounds {

// The largest magnitude each command field may carry: the watch never sends
// more and the receiver clamps to the same limits.
inline constexpr std::int16_t move = 45;      // points per axis
inline constexpr std::int16_t scroll = 100;   // points
inline constexpr std::int16_t aim = 8000;     // hundredths of a degree

}  // namespace tavrin::commandBounds

namespace tavrin {

// Scroll points in one crown step: the watch sends this much per step and
// every pointer platform turns it back into one wheel notch.
inline constexpr std::int16_t scrollPointsPerCrownStep = 20;

}  // namespace tavrin
