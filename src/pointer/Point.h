#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin {

// A position in the global display space: origin at the top-left corner of
// the main display, y growing downward, in points.
struct Point {
  double x = 0;
  double y = 0;

  // The point with NaN coordinates replaced by 0 and overflows by the
  // largest finite value: what may be handed on to the platform when the
  // arithmetic met numbers near the limits of a double.
  Point finite() const { return Point{finiteCoordinate(x), finiteCoordinate(y)}; }

  friend bool operator==(const Point&, const Point&) = default;

 private:
  static double finiteCoordinate(double value) {
    if (std::isnan(value)) {
      return 0;
    }
    constexpr double largest = std::numeric_limits<double>::max();
    return std::clamp(value, -largest, largest);
  }
};

}  // namespace tavrin
