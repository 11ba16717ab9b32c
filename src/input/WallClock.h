#pragma once

#include <chrono>

namespace tavrin {

// Wall-clock dates, as the receiver's gates and reports take them.
using WallTime = std::chrono::system_clock::time_point;

}  // namespace tavrin
