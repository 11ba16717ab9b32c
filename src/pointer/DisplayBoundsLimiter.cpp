#include "pointer/DisplayBoundsLimiter.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavrin {

namespace {

// The lower bound goes first: a display narrower than one point yields
// maxX - 1, left of minX.
double nearestWithin(double value, double min, double max) {
  return std::min(std::max(min, value), max - 1);
}

}  // namespace

Point DisplayBoundsLimiter::target(Point current, Vector delta, std::span<const Rect> displays) {
  // Made finite first: with no display to bound it, p is the result.
  const Point p = Point{current.x + delta.dx, current.y + delta.dy}.finite();
  for (const Rect& display : displays) {
    if (display.isFinite() && display.contains(p)) {
      return p;
    }
  }
  // The nearest candidate is tracked while walking: no list to allocate.
  std::optional<Point> best;
  double bestDistance = 0;
  for (const Rect& display : displays) {
    if (!display.isFinite()) {
      continue;
    }
    const Point candidate{nearestWithin(p.x, display.minX(), display.maxX()),
                          nearestWithin(p.y, display.minY(), display.maxY())};
    const double dx = std::abs(candidate.x - p.x);
    const double dy = std::abs(candidate.y - p.y);
    // The hypotenuse is never shorter than either leg: a candidate with a
    // longer leg cannot win, and the costly hypot is skipped.
    if (best && std::max(dx, dy) > bestDistance) {
      continue;
    }
    const double distance = std::hypot(dx, dy);
    // Strictly nearer only: on a tie the display listed first wins.
    if (!best || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // No usable display at all: nothing to bound by.
  return best ? *best : p;
}

}  // namespace tavrin
