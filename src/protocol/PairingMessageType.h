/*
 * Gives each kind of pairing message its byte on the wire, with a checked way back.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace tavrin {

enum class PairingMessageType : std::uint8_t {
  begin = 0,
  challenge = 1,
  response = 2,
  complete = 3,
  reject = 4,
};

constexpr std::optional<PairingMessageType> pairingMessageTypeFromRaw(std::uint8_t raw) {
  // Works while the values stay contiguous from 0; 5 and above are refused.
  if (raw > static_cast<std::uint8_t>(PairingMessageType::reject)) {
    return std::nullopt;
  }
  return static_cast<PairingMessageType>(raw);
}

}  // namespace tavrin
