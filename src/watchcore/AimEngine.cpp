/*
 * Turns gravity and rotation readings into a heading and an elevation angle. The first good sample
 * after a reset() sets the reference and yields (0, 0); later ones add the turn about the up
 * direction and measure elevation against that reference. Unusable samples and long gaps clear the
 * state, so aiming then starts from a new zero.
 */
#include "watchcore/AimEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrin {

namespace {

constexpr double longestGap = 0.15;
constexpr double weakestGravity = 0.5;

double degrees(double radians) {
  return radians * 180 / std::numbers::pi;
}

}  // namespace

void AimEngine::reset() {
  heading = 0;
  elevationZero.reset();
  previousTime.reset();
}

std::optional<PointerDelta> AimEngine::step(const MotionSample& sample) {
  if (!sample.isFinite()) {
    reset();
    return std::nullopt;
  }
  // Without a clear gravity reading there is no up direction to aim by.
  const Vector3& g = sample.gravity;
  const double length = std::hypot(g.x, g.y, g.z);
  if (!(length > weakestGravity)) {
    reset();
    return std::nullopt;
  }
  const Vector3 up{-g.x / length, -g.y / length, -g.z / length};
  // Rounding can push the ratio just past 1, where asin() would return NaN.
  const double elevation = std::asin(std::clamp(up.y, -1.0, 1.0));

  if (!previousTime || !elevationZero) {
    previousTime = sample.timestamp;
    elevationZero = elevation;
    return PointerDelta{};
  }
  const double dt = sample.timestamp - *previousTime;
  // A repeated or late sample is dropped, and the reference is kept.
  if (!(dt > 0)) {
    return std::nullopt;
  }
  previousTime = sample.timestamp;
  // A gap of exactly 0.15 s already resets.
  if (!(dt < longestGap)) {
    reset();
    return std::nullopt;
  }

  const Vector3& rate = sample.rotationRate;
  // As `up` has length 1, this dot product is the part of the rotation that turns about the
  // vertical.
  const double aroundUp = up.x * rate.x + up.y * rate.y + up.z * rate.z;
  const double nextHeading = heading + dt * aroundUp;
  // Only rates near the limits of a double overflow; start afresh.
  if (!std::isfinite(nextHeading)) {
    reset();
    return std::nullopt;
  }
  heading = nextHeading;
  // Only the reported angle is wrapped, to -180 ... 180: a heading of 190 degrees comes out as
  // -170.
  return PointerDelta{degrees(std::remainder(heading, 2 * std::numbers::pi)), degrees(elevation - *elevationZero)};
}

}  // namespace tavrin
