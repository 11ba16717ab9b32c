/*
 * Ties each mouse command to its byte in a packet, so renumbering one breaks any peer that uses
 * the old values.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace tavrin {

enum class MouseCommand : std::uint8_t {
  heartbeat = 0,
  move = 1,
  leftClick = 2,
  rightClick = 3,
  scroll = 4,
  disarm = 5,
  arm = 6,
  aim = 7,
  dragStart = 8,
  dragEnd = 9,
  center = 10,
};

constexpr std::optional<MouseCommand> mouseCommandFromRaw(std::uint8_t raw) {
  // One upper bound is enough because the values run from 0 to 10 without a gap: 11 gives nothing.
  if (raw > static_cast<std::uint8_t>(MouseCommand::center)) {
    return std::nullopt;
  }
  return static_cast<MouseCommand>(raw);
}

constexpr std::uint8_t rawValue(MouseCommand command) {
  return static_cast<std::uint8_t>(command);
}

}  // namespace tavrin
