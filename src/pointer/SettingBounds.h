#pragma once

#include <algorithm>
#include <cmath>

namespace tavrin {

// What the pointer settings are until the user changes them.
inline constexpr double defaultPointerSensitivity = 1.4;
inline constexpr double defaultVerticalSensitivity = 1.0;

// The ranges the user may choose from (the settings sliders span them).
struct SettingRange {
  double from;
  double to;
};
inline constexpr SettingRange sensitivityRange{0.25, 3.0};
inline constexpr SettingRange verticalSensitivityRange{0.5, 2.0};

// Pointer settings are stored as the user set them and bounded only where
// they are used; a non-finite value counts as 1.
inline double boundedSensitivity(double sensitivity) {
  return std::isfinite(sensitivity) ? std::clamp(sensitivity, sensitivityRange.from, sensitivityRange.to) : 1.0;
}

inline double boundedVerticalGain(double vertical) {
  return std::isfinite(vertical) ? std::clamp(vertical, verticalSensitivityRange.from, verticalSensitivityRange.to)
                                 : 1.0;
}

}  // namespace tavrin
