#pragma once

#include "watchcore/MotionSample.h"
#include "watchcore/PointerDelta.h"

#include <optional>

namespace tavrin {

// Absolute aim angles from motion: a heading integrated from the rotation
// about the up direction, and the elevation change since the reference
// sample, both in degrees.
struct AimEngine {
  double heading = 0;  // radians, accumulating
  std::optional<double> elevationZero;
  std::optional<double> previousTime;

  void reset();

  // (heading, elevation change) in `dx`, `dy`; absent when no aim is
  // available.
  std::optional<PointerDelta> step(const MotionSample& sample);
};

}  // namespace tavrin
