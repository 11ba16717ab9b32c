#pragma once

#include "pointer/Point.h"
#include "pointer/Rect.h"
#include "pointer/Vector.h"

#include <span>

namespace tavrin {

// Keeps the pointer on the area the active displays cover.
struct DisplayBoundsLimiter {
  // Where `current` moved by `delta` may go: unchanged inside a display (or
  // with no displays), else the nearest point of the nearest display, the
  // first listed on a tie. Rectangles whose bounds are not finite take no
  // part; the result is always finite. Allocates nothing.
  static Point target(Point current, Vector delta, std::span<const Rect> displays);
};

}  // namespace tavrin
