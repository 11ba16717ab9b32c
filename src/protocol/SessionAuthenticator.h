#pragma once

#include "protocol/Bytes.h"
#include "protocol/KeyedHmacSha256.h"
#include "protocol/MousePacket.h"
#include "protocol/PacketAuthenticationError.h"
#include "protocol/PairingCredential.h"
#include "protocol/SymmetricKey.h"

#include <cstddef>
#include <cstdint>
#include <expected>

namespace tavrin {

// One session's ID and key, derived from the pairing credential and the
// session nonce. Immutable; `open` and `seal` may run on any thread.
class SessionAuthenticator {
 public:
  static constexpr std::uint8_t protocolVersion = 2;
  static constexpr std::uint8_t timestampedVersion = 3;
  static constexpr std::size_t tagLength = 6;
  static constexpr std::size_t sessionNonceLength = 16;
  static constexpr std::size_t shortPacketLength = 20;
  static constexpr std::size_t longPacketLength = 24;

  // The nonce must be exactly 16 bytes; anything else throws
  // std::invalid_argument (callers draw or check it first).
  SessionAuthenticator(const PairingCredential& credential, ByteView sessionNonce);

  std::uint32_t sessionID() const { return sessionID_; }
  const SymmetricKey& sessionKey() const { return sessionKey_; }

  std::expected<MousePacket, PacketAuthenticationError> open(ByteView packet) const;
  std::expected<Bytes, PacketAuthenticationError> seal(const MousePacket& packet) const;

  static std::uint32_t deriveSessionID(std::uint32_t pairingID, ByteView sessionNonce);

  // Walks both strings whole: how much matched never shows in the timing.
  static bool constantTimeEqual(ByteView lhs, ByteView rhs);

 private:
  std::uint32_t sessionID_;
  SymmetricKey sessionKey_;
  crypto::KeyedHmacSha256 tagKey_;
};

}  // namespace tavrin
