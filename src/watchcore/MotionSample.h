#pragma once

#include "watchcore/Vector3.h"

#include <cmath>

namespace tavrin {

// One reading of the watch's motion sensors. The engines read the time,
// the rotation rate and gravity; the attitude angles travel along unused.
struct MotionSample {
  double timestamp = 0;  // seconds on the watch's clock
  Vector3 rotationRate;  // radians per second about the device axes
  double pitch = 0;      // radians
  double roll = 0;
  double yaw = 0;
  Vector3 gravity;  // units of g, device axes

  bool isFinite() const {
    return std::isfinite(timestamp) && rotationRate.isFinite() && std::isfinite(pitch) && std::isfinite(roll) &&
           std::isfinite(yaw) && gravity.isFinite();
  }

  friend bool operator==(const MotionSample&, const MotionSample&) = default;
};

}  // namespace tavrin
