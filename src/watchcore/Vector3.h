#pragma once

#include <cmath>

namespace tavrin {

// Three components along the watch's device axes.
struct Vector3 {
  double x = 0;
  double y = 0;
  double z = 0;

  bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

  friend bool operator==(const Vector3&, const Vector3&) = default;
};

}  // namespace tavrin
