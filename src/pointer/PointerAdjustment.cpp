/*
 * Scales a move by the bounded settings and passes on whole steps, keeping the signed fractions
 * for the next call. Other actions pass through and leave the remainders alone.
 */
#include "pointer/PointerAdjustment.h"

#include "pointer/SettingBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

namespace tavrin {

namespace {

constexpr double stepBound = 45;

}  // namespace

void PointerAdjustment::reset() {
  remainderX = 0;
  remainderY = 0;
}

InputAction PointerAdjustment::apply(const InputAction& action, double sensitivity, double vertical, bool invertX,
                                     bool invertY) {
  const auto* move = std::get_if<action::Move>(&action);
  if (move == nullptr) {
    return action;
  }
  const double s = boundedSensitivity(sensitivity);
  const double v = boundedVerticalGain(vertical);
  // At sensitivity 1.4, three moves of 1 give 1, 1 and 2. Anything beyond 45 is dropped, not
  // carried, which also keeps the int16 casts in range.
  const double x = std::clamp(move->dx * s * (invertX ? -1 : 1) + remainderX, -stepBound, stepBound);
  const double y = std::clamp(s * move->dy * v * (invertY ? -1 : 1) + remainderY, -stepBound, stepBound);
  const double ix = std::trunc(x);
  const double iy = std::trunc(y);
  remainderX = x - ix;
  remainderY = y - iy;
  return action::Move{static_cast<std::int16_t>(ix), static_cast<std::int16_t>(iy)};
}

}  // namespace tavrin
