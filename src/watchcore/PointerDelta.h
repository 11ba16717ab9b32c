#pragma once

namespace tavrin {

// What a motion engine yields for one sample: a relative step in points,
// or, from the aim engine, heading and elevation in degrees.
struct PointerDelta {
  double dx = 0;
  double dy = 0;

  friend bool operator==(const PointerDelta&, const PointerDelta&) = default;
};

}  // namespace tavrin
