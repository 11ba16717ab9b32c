#pragma once

namespace tavrin {

// A displacement in the global display space, in points.
struct Vector {
  double dx = 0;
  double dy = 0;

  friend bool operator==(const Vector&, const Vector&) = default;
};

}  // namespace tavrin
