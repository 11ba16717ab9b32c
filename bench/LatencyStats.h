#pragma once

// What the latency benchmarks share: percentiles, the clock they read and
// the short mode that CI runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavrin::bench {

// TAVRIN_BENCH_SHORT=1: just enough iterations to prove the programs run.
inline bool shortMode() {
  const char* value = std::getenv("TAVRIN_BENCH_SHORT");
  return value != nullptr && std::string(value) == "1";
}

inline int iterations(int full) {
  return shortMode() ? std::max(1, full / 40) : full;
}

inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const auto index = static_cast<std::size_t>(std::ceil(fraction * double(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

inline std::int64_t nanosecondsNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace tavrin::bench
