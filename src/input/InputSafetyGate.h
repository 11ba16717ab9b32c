#pragma once

#include "input/InputAction.h"
#include "input/ControlClock.h"

#include <chrono>
#include <optional>

namespace tavrin {

// Input reaches the system only while a session is up, the process may
// inject input, control was armed, and the watch has not been silent for
// `timeout`. Also bounds every action it lets through.
struct InputSafetyGate {
  static constexpr double timeout = 3.0;

  bool connected = false;
  bool accessibilityGranted = false;
  bool userArmed = false;
  bool expired = false;
  std::optional<ControlTime> lastActivity;

  bool isArmed() const { return connected && accessibilityGranted && userArmed && !expired; }

  void setConnected(bool value);
  void setAccessibilityGranted(bool value);
  void setArmed(bool value, ControlTime at);
  void expire(ControlTime at);
  void noteActivity(ControlTime at);
  std::optional<InputAction> accept(const InputAction& action, ControlTime at);

  static InputAction clamped(const InputAction& action);

  friend bool operator==(const InputSafetyGate&, const InputSafetyGate&) = default;

 private:
  void disarm();
};

}  // namespace tavrin
