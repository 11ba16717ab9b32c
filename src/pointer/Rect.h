#pragma once

#include "pointer/Point.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace tavrin {

// A rectangle in the global display space. A negative width or height
// extends from the origin the other way; the extremes are read as if the
// rectangle were standardised, as the display services do.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return width < 0 ? x + width : x; }
  double maxX() const { return width < 0 ? x : x + width; }
  double minY() const { return height < 0 ? y + height : y; }
  double maxY() const { return height < 0 ? y : y + height; }
  double midX() const { return x + width * 0.5; }
  double midY() const { return y + height * 0.5; }

  // Half-open: the right and bottom edges belong to the neighbour, so a
  // point sits in exactly one of two displays that touch.
  bool contains(Point p) const { return minX() <= p.x && p.x < maxX() && minY() <= p.y && p.y < maxY(); }

  // All four extremes are finite numbers.
  bool isFinite() const {
    return std::isfinite(minX()) && std::isfinite(maxX()) && std::isfinite(minY()) && std::isfinite(maxY());
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// A monitor's area from its place, its mode's size in pixels, what those
// pixels are divided by (its scale, or 1 where the layout is in pixels) and
// its transform as Wayland and mutter number them: the odd ones, 90 and 270
// degrees flipped or not, turn it a quarter.
inline Rect monitorArea(double x, double y, double modeWidth, double modeHeight, double divisor, unsigned transform) {
  const bool turned = (transform & 1U) != 0;
  return Rect{x, y, (turned ? modeHeight : modeWidth) / divisor, (turned ? modeWidth : modeHeight) / divisor};
}

// The smallest rectangle holding every one of `rects` (none: an empty one at
// infinity, which contains nothing).
inline Rect boundingBox(std::span<const Rect> rects) {
  double left = std::numeric_limits<double>::infinity();
  double top = left;
  double right = -left;
  double bottom = -left;
  for (const Rect& rect : rects) {
    left = std::min(left, rect.minX());
    top = std::min(top, rect.minY());
    right = std::max(right, rect.maxX());
    bottom = std::max(bottom, rect.maxY());
  }
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace tavrin
