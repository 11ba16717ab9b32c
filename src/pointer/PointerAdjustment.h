#pragma once

#include "input/InputAction.h"

namespace tavrin {

// Applies the pointer settings to relative moves, carrying each step's
// fractional part into the next so slow motion is not lost to truncation.
struct PointerAdjustment {
  double remainderX = 0;
  double remainderY = 0;

  void reset();
  InputAction apply(const InputAction& action, double sensitivity, double vertical, bool invertX, bool invertY);
};

}  // namespace tavrin
