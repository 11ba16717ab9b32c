#pragma once

#include "protocol/Bytes.h"
#include "protocol/PairingMessageType.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin {

struct PairingMessage {
  static constexpr std::size_t nonceLength = 16;
  static constexpr std::size_t maximumPayloadLength = 16;
  static constexpr std::size_t encodedLength = 22;
  static constexpr std::uint8_t format = 1;
  using Encoded = std::array<std::uint8_t, encodedLength>;

  PairingMessageType type = PairingMessageType::begin;
  std::uint32_t pairingID = 0;
  Bytes payload;

  // No encoding for a payload longer than 16 bytes; shorter ones are padded
  // with zeros.
  std::optional<Encoded> data() const;

  // Exactly 22 bytes, format 1 and a known type, or no message. The payload
  // is always all 16 bytes of its field, padding included.
  static std::optional<PairingMessage> decode(ByteView bytes);

  friend bool operator==(const PairingMessage&, const PairingMessage&) = default;
};

}  // namespace tavrin
