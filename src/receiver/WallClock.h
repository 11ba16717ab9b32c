#pragma once

#include <chrono>

namespace tavrin {

// Wall-clock dates, as the receiver's gates and reports take them.
using WallTime = std::chrono::system_clock::time_point;

inline double secondsBetween(WallTime earlier, WallTime later) {
  return std::chrono::duration<double>(later - earlier).count();
}

}  // namespace tavrin
