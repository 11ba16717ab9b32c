#include "pointer/AimProjection.h"

#include "pointer/SettingBounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrin {

namespace {

constexpr double angleBound = 80;
constexpr double fieldAtUnitSensitivity = 25;

double radians(double degrees) {
  return degrees * std::numbers::pi / 180;
}

// ±inf saturates like any large angle; NaN aims at the centre.
double boundedAngle(double degrees) {
  return std::isnan(degrees) ? 0 : std::clamp(degrees, -angleBound, angleBound);
}

}  // namespace

Point AimProjection::point(double left, double up, const Rect& screen, double sensitivity, double vertical,
                           bool invertX, bool invertY) {
  const double s = boundedSensitivity(sensitivity);
  const double v = boundedVerticalGain(vertical);
  const double yaw = radians(boundedAngle(invertX ? left : -left));
  const double pitch = radians(boundedAngle(invertY ? -up : up));
  // A display whose bounds are not numbers is no display: aim at the origin.
  const Rect display = screen.isFinite() ? screen : Rect{};
  const double halfField = std::min(fieldAtUnitSensitivity / s, angleBound);
  const double focal = (std::abs(display.width) * 0.5) / std::tan(radians(halfField));
  const double x = display.midX() + std::tan(yaw) * focal;
  const double y = display.midY() - std::tan(pitch) / std::cos(yaw) * focal * v;
  // Only displays near the limits of a double can overflow this.
  return Point{x, y}.finite();
}

}  // namespace tavrin
