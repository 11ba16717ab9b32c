#pragma once

#include <chrono>

namespace tavrin {

// The time the gates and lapses run on: monotonic, so a wall clock stepped
// back or forward never stretches or cuts the dead-man timeout. Dates shown
// or written (the diagnostics report) stay wall-clock.
using ControlTime = std::chrono::steady_clock::time_point;

inline ControlTime controlNow() { return std::chrono::steady_clock::now(); }

}  // namespace tavrin
