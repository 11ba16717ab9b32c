/*
 * Converts a pairing message to and from a fixed layout: format at byte 0, type at 1,
 * little-endian pairing ID at 2 to 5, payload from 6.
 */
#include "protocol/PairingMessage.h"

#include "protocol/LittleEndian.h"

#include <algorithm>
#include <span>

namespace tavrin {

namespace {

constexpr std::size_t payloadOffset = 6;

}  // namespace

std::optional<PairingMessage::Encoded> PairingMessage::data() const {
  if (payload.size() > maximumPayloadLength) {
    return std::nullopt;
  }
  Encoded bytes{};
  bytes[0] = format;
  bytes[1] = static_cast<std::uint8_t>(type);
  littleEndian::write(std::span<std::uint8_t>(bytes).subspan(2, 4), pairingID);
  // The payload's length is not sent: 10 bytes leave the last 6 at their initial zero.
  std::ranges::copy(payload, bytes.begin() + payloadOffset);
  return bytes;
}

std::optional<PairingMessage> PairingMessage::decode(ByteView bytes) {
  // The size test comes first, so an empty input is refused before bytes[0] is read.
  if (bytes.size() != encodedLength || bytes[0] != format) {
    return std::nullopt;
  }
  const auto type = pairingMessageTypeFromRaw(bytes[1]);
  if (!type) {
    return std::nullopt;
  }
  return PairingMessage{*type, littleEndian::read<std::uint32_t>(bytes.subspan(2, 4)),
                        Bytes(bytes.begin() + payloadOffset, bytes.end())};
}

}  // namespace tavrin
