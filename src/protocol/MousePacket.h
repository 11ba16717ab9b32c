/*
 * Plain values of one command, which SessionAuthenticator seals into bytes and opens again.
 */
#pragma once

#include "protocol/MouseCommand.h"

#include <cstdint>
#include <optional>

namespace tavrin {

struct MousePacket {
  MouseCommand command = MouseCommand::heartbeat;
  std::uint32_t sessionID = 0;
  std::uint32_t counter = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  // Its presence selects the 24-byte form; without it the packet takes 20.
  std::optional<std::uint32_t> timestamp;

  friend bool operator==(const MousePacket&, const MousePacket&) = default;
};

}  // namespace tavrin
