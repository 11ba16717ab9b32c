#pragma once

#include "input/InputAction.h"

namespace tavrin {

// The hub's only way to the event poster. All four calls run in the order
// they are made; all but `shutdown` return at once.
class MouseEventPosting {
 public:
  virtual ~MouseEventPosting() = default;

  virtual void post(const InputAction& action) = 0;
  virtual void configure(double sensitivity, double vertical, bool invertX, bool invertY) = 0;
  virtual void reset() = 0;

  // Waits until the poster has let go of anything it holds (a drag), for a
  // bounded time: a poster stuck in a call to a frozen display is left be.
  virtual void shutdown() = 0;
};

}  // namespace tavrin
