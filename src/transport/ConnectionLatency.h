/*
 * Latency levels for a connection; accepted commands request low.
 */
#pragma once

namespace tavrin {

enum class ConnectionLatency : int {
  low = 0,
  medium = 1,
  high = 2,
};

}  // namespace tavrin
