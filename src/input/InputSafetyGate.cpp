#include "input/InputSafetyGate.h"

#include "protocol/CommandBounds.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace tavrin {

namespace {

// The clock counts whole ticks, so the lapse test stays exact in integers.
constexpr auto timeoutTicks =
    std::chrono::duration_cast<ControlTime::duration>(std::chrono::duration<double>(InputSafetyGate::timeout));

// Limits to -bound..bound, so bound must not be negative: with a bound of 100, -250 becomes -100.
std::int16_t bounded(std::int16_t value, std::int16_t bound) {
  return std::clamp<std::int16_t>(value, static_cast<std::int16_t>(-bound), bound);
}

}  // namespace

void InputSafetyGate::disarm() {
  userArmed = false;
  expired = false;
  lastActivity.reset();
}

// Connecting again does not restore control; it has to be armed anew.
void InputSafetyGate::setConnected(bool value) {
  connected = value;
  if (!value) {
    disarm();
  }
}

void InputSafetyGate::setAccessibilityGranted(bool value) {
  accessibilityGranted = value;
  if (!value) {
    disarm();
  }
}

// Arming without connection or permission leaves the gate disarmed. Success clears an earlier
// lapse and starts the silence count at this time.
void InputSafetyGate::setArmed(bool value, ControlTime at) {
  userArmed = value && connected && accessibilityGranted;
  expired = false;
  lastActivity = userArmed ? std::optional(at) : std::nullopt;
}

void InputSafetyGate::expire(ControlTime at) {
  // A time before the last activity never lapses.
  if (userArmed && lastActivity && at - *lastActivity >= timeoutTicks) {
    // userArmed stays set. With the last activity at 10 s, a check at 13 s lapses and one at 12.9
    // s does not.
    expired = true;
  }
}

void InputSafetyGate::noteActivity(ControlTime at) {
  expire(at);
  if (isArmed()) {
    lastActivity = at;
  }
}

std::optional<InputAction> InputSafetyGate::accept(const InputAction& action, ControlTime at) {
  expire(at);
  if (!isArmed()) {
    return std::nullopt;
  }
  lastActivity = at;
  return clamped(action);
}

InputAction InputSafetyGate::clamped(const InputAction& action) {
  return std::visit(
      [](auto value) -> InputAction {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, action::Move>) {
          return action::Move{bounded(value.dx, commandBounds::move), bounded(value.dy, commandBounds::move)};
        } else if constexpr (std::is_same_v<Case, action::Scroll>) {
          return action::Scroll{bounded(value.delta, commandBounds::scroll)};
        } else if constexpr (std::is_same_v<Case, action::Aim>) {
          return action::Aim{bounded(value.left, commandBounds::aim), bounded(value.up, commandBounds::aim), value.timestamp};
        } else {
          // Clicks, drags, center and release have no magnitude to limit.
          return value;
        }
      },
      action);
}

}  // namespace tavrin
