#pragma once

#include "pointer/SettingBounds.h"

#include <cmath>

namespace tavrin {

// A slider's range and its grid of allowed values (from, from + step, ...).
struct SliderGrid {
  double from;
  double to;
  double step;

  // The grid value nearest to `value`, inside the range. Counted in whole
  // steps from `from`, so 0.25 + 23 * 0.05 is 1.40 and not 1.4000000000000001.
  double snapped(double value) const {
    if (!std::isfinite(value)) return from;
    const double steps = std::round((value - from) / step);
    const double last = std::floor((to - from) / step + 1e-9);
    const double clamped = std::fmin(std::fmax(steps, 0.0), last);
    return std::round((from + clamped * step) * 1e6) / 1e6;
  }
};

inline constexpr double sliderStep = 0.05;
inline constexpr SliderGrid sensitivityGrid{sensitivityRange.from, sensitivityRange.to, sliderStep};
inline constexpr SliderGrid verticalGrid{verticalSensitivityRange.from, verticalSensitivityRange.to, sliderStep};

}  // namespace tavrin
