#include "output/DisplayBoundsLimiter.h"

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
  bool anyDisplay = false;
  for (const Rect& display : displays) {
    if (display.isFinite()) {
      if (display.contains(p)) {
        return p;
      }
      anyDisplay = true;
    }
  }
  if (!anyDisplay) {
    return p;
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
    const double distance = std::hypot(candidate.x - p.x, candidate.y - p.y);
    // Strictly nearer only: on a tie the display listed first wins.
    if (!best || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return *best;
}

}  // namespace tavrin
