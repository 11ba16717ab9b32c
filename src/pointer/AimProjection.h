#pragma once

#include "pointer/Point.h"
#include "pointer/Rect.h"

namespace tavrin {

// Projects two wrist angles onto the main display, as if the display stood
// in front of the wrist: at sensitivity 1, ±25° reach its left and right
// edges.
struct AimProjection {
  // Angles in degrees; a positive `left` (before inversion) lands left of
  // the centre, a positive `up` above it. The result is always finite.
  static Point point(double left, double up, const Rect& screen, double sensitivity, double vertical, bool invertX,
                     bool invertY);
};

}  // namespace tavrin
