/*
 * Derives a session's ID and key from a pairing credential and a nonce, then uses them to build
 * and parse fixed-layout mouse packets. Both derivations take in a label, the pairing ID and the
 * nonce; the session key in turn keys the HMAC. A packet is a body followed by the start of that
 * HMAC over the whole body, version byte included. Sealing and opening share one set of offsets,
 * so a layout change affects both.
 */
#include "protocol/SessionAuthenticator.h"

#include "protocol/Crypto.h"
#include "protocol/DerivationLabels.h"
#include "protocol/LittleEndian.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tavrin {

namespace {

// The fields run without gaps: ID at 2 to 5, counter at 6 to 9, x at 10, y at 12 and, in long
// packets, a timestamp at 14 to 17. The tag follows the last one, so 14 + 6 gives the short length
// of 20 and 18 + 6 the long one of 24.
constexpr std::size_t sessionIDOffset = 2;
constexpr std::size_t counterOffset = 6;
constexpr std::size_t xOffset = 10;
constexpr std::size_t yOffset = 12;
constexpr std::size_t timestampOffset = 14;

Bytes labelled(std::string_view label, std::uint32_t pairingID, ByteView nonce) {
  Bytes message(label.begin(), label.end());
  const auto id = PairingCredential::littleEndianBytes(pairingID);
  message.insert(message.end(), id.begin(), id.end());
  message.insert(message.end(), nonce.begin(), nonce.end());
  return message;
}

SymmetricKey deriveSessionKey(const PairingCredential& credential, ByteView nonce) {
  const Bytes info = labelled(DerivationLabels::sessionKey, credential.pairingID, nonce);
  SymmetricKey::Storage key{};
  crypto::hkdfSha256(credential.rootKey.bytes(), nonce, info, key);
  SymmetricKey result(key);
  // The result holds its own copy by now, so the one on the stack is cleared.
  crypto::wipe(key);
  return result;
}

ByteView checkedNonce(ByteView nonce) {
  if (nonce.size() != SessionAuthenticator::sessionNonceLength) {
    throw std::invalid_argument("session nonce must be 16 bytes");
  }
  return nonce;
}

}  // namespace

// Members initialize in declaration order: the ID first, which runs the nonce check before any key
// is derived, then the session key, then the HMAC key built from it. Reordering the fields would
// break this.
SessionAuthenticator::SessionAuthenticator(const PairingCredential& credential, ByteView sessionNonce)
    : sessionID_(deriveSessionID(credential.pairingID, checkedNonce(sessionNonce))),
      sessionKey_(deriveSessionKey(credential, sessionNonce)),
      tagKey_(sessionKey_.bytes()) {}

std::uint32_t SessionAuthenticator::deriveSessionID(std::uint32_t pairingID, ByteView sessionNonce) {
  const auto digest = crypto::sha256(labelled(DerivationLabels::sessionID, pairingID, sessionNonce));
  return littleEndian::read<std::uint32_t>(digest);
}

// Checks run cheapest first and the tag last; callers treat every error
// alike, so reporting on unauthenticated bytes tells an attacker nothing.
std::expected<MousePacket, PacketAuthenticationError> SessionAuthenticator::open(ByteView packet) const {
  // Length picks the format and the version byte must agree: 24 bytes need version 3, 20 bytes
  // version 2. Past these checks every fixed offset below is in bounds.
  const bool timestamped = packet.size() == longPacketLength;
  if (!timestamped && packet.size() != shortPacketLength) {
    return std::unexpected(PacketAuthenticationError::malformedPacket);
  }
  if (packet[0] != (timestamped ? timestampedVersion : protocolVersion)) {
    return std::unexpected(PacketAuthenticationError::malformedPacket);
  }
  const auto command = mouseCommandFromRaw(packet[1]);
  if (!command) {
    return std::unexpected(PacketAuthenticationError::unknownCommand);
  }
  const auto sessionID = littleEndian::read<std::uint32_t>(packet.subspan(sessionIDOffset));
  if (sessionID != sessionID_) {
    return std::unexpected(PacketAuthenticationError::wrongSession);
  }

  MousePacket result{*command, sessionID, littleEndian::read<std::uint32_t>(packet.subspan(counterOffset)),
                     littleEndian::read<std::int16_t>(packet.subspan(xOffset)),
                     littleEndian::read<std::int16_t>(packet.subspan(yOffset)), std::nullopt};
  if (timestamped) {
    result.timestamp = littleEndian::read<std::uint32_t>(packet.subspan(timestampOffset));
  }

  const std::size_t bodyLength = packet.size() - tagLength;
  const auto mac = tagKey_.mac(packet.first(bodyLength));
  // The packet carries just the first 6 bytes of the HMAC, so the computed one is cut to match;
  // otherwise the lengths would differ and the comparison fail.
  if (!constantTimeEqual(ByteView(mac).first(tagLength), packet.subspan(bodyLength))) {
    return std::unexpected(PacketAuthenticationError::authenticationFailed);
  }
  return result;
}

std::expected<Bytes, PacketAuthenticationError> SessionAuthenticator::seal(const MousePacket& packet) const {
  if (packet.sessionID != sessionID_) {
    return std::unexpected(PacketAuthenticationError::wrongSession);
  }
  const bool timestamped = packet.timestamp.has_value();
  Bytes bytes(timestamped ? longPacketLength : shortPacketLength);
  const std::span<std::uint8_t> out(bytes);
  out[0] = timestamped ? timestampedVersion : protocolVersion;
  out[1] = rawValue(packet.command);
  littleEndian::write(out.subspan(sessionIDOffset), packet.sessionID);
  littleEndian::write(out.subspan(counterOffset), packet.counter);
  littleEndian::write(out.subspan(xOffset), packet.x);
  littleEndian::write(out.subspan(yOffset), packet.y);
  if (timestamped) {
    littleEndian::write(out.subspan(timestampOffset), *packet.timestamp);
  }
  const std::size_t bodyLength = bytes.size() - tagLength;
  const auto mac = tagKey_.mac(ByteView(bytes).first(bodyLength));
  std::copy_n(mac.begin(), tagLength, bytes.begin() + static_cast<std::ptrdiff_t>(bodyLength));
  return bytes;
}

bool SessionAuthenticator::constantTimeEqual(ByteView lhs, ByteView rhs) {
  if (lhs.size() != rhs.size()) {
    return false;
  }
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < lhs.size(); ++i) {
    // OR keeps each differing bit: 0x12 against 0x13 leaves 0x01, which no later matching byte can
    // clear.
    difference = static_cast<std::uint8_t>(difference | (lhs[i] ^ rhs[i]));
  }
  return difference == 0;
}

}  // namespace tavrin
