#pragma once

#include "protocol/Bytes.h"
#include "protocol/PairingCredentialError.h"
#include "protocol/SymmetricKey.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

namespace tavrin {

struct PairingCredential {
  static constexpr std::size_t nonceLength = 16;
  static constexpr std::size_t confirmationCodeLength = 6;
  using ConfirmationCode = std::array<std::uint8_t, confirmationCodeLength>;

  std::uint32_t pairingID = 0;
  SymmetricKey rootKey;

  static std::array<std::uint8_t, 4> littleEndianBytes(std::uint32_t value);

  // HKDF-SHA256 over the six code digits, salted with the watch nonce.
  static std::expected<PairingCredential, PairingCredentialError> derive(std::string_view pin, ByteView watchNonce,
                                                                         ByteView macNonce, std::uint32_t pairingID);

  // First six bytes of an HMAC over the label, pairing ID and both nonces:
  // the watch's proof that it derived the same root key.
  ConfirmationCode confirmationCode(ByteView watchNonce, ByteView macNonce) const;

  friend bool operator==(const PairingCredential&, const PairingCredential&) = default;
};

}  // namespace tavrin
