#pragma once

namespace tavrin {

// How wrist rotation becomes relative pointer steps. Stored as given and
// bounded by the motion engine where it uses them.
struct MotionSettings {
  double gain = 0;          // points per second per unit of shaped rate; 100 ... 5000
  double verticalGain = 0;  // extra factor for the vertical axis; 0.5 ... 3
  double deadzone = 0;      // rad/s below which an axis is still; at least 0
  double maximumStep = 0;   // points per sample and axis; 1 ... 100
  bool invertX = false;
  bool invertY = false;

  friend bool operator==(const MotionSettings&, const MotionSettings&) = default;
};

}  // namespace tavrin
