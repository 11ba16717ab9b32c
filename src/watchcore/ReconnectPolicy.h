#pragma once

#include <cstdint>

namespace tavrin {

// Spaces out reconnection attempts: 1, 2, 4, 8, 8, ... seconds.
struct ReconnectPolicy {
  static constexpr double maximumDelay = 8.0;

  std::int64_t attempt = 0;  // delays handed out since the last reset

  double nextDelay();
  void reset();
};

}  // namespace tavrin
