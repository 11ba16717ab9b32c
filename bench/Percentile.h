/*
 * Picks one sample by rank from a sorted copy, leaving the caller's order intact.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrin::bench {

// The nearest-rank percentile; 0 for no samples.
inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  // Ranks start at 1: 0.5 of 5 samples gives ceil(2.5) = 3, index 2.
  const auto index = static_cast<std::size_t>(std::ceil(fraction * double(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

}  // namespace tavrin::bench
