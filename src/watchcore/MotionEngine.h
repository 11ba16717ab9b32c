#pragma once

#include "watchcore/MotionSample.h"
#include "watchcore/MotionSettings.h"
#include "watchcore/PointerDelta.h"

#include <optional>

namespace tavrin {

// Turns wrist rotation rates into relative pointer steps, in points. The
// first sample, and the first after a gap of 0.15 s or more, only set the
// reference.
struct MotionEngine {
  bool hasNeutral = false;
  std::optional<double> previousTimestamp;
  double smoothedX = 0;
  double smoothedY = 0;

  void reset();

  // Always a delta: (0, 0) when nothing should move.
  PointerDelta step(const MotionSample& sample, const MotionSettings& settings);
};

}  // namespace tavrin
