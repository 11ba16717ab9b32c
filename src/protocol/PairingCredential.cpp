/*
 * Turns a six-digit code and two nonces into a root key, and later proves knowledge of that key
 * with a short code. derive checks its inputs before any key work; confirmationCode then
 * authenticates the same ID and nonces under the derived key. The order in which bytes are joined
 * is part of both results, so it must match the watch's.
 */
#include "protocol/PairingCredential.h"

#include "protocol/Crypto.h"
#include "protocol/DerivationLabels.h"
#include "protocol/LittleEndian.h"

#include <algorithm>
#include <span>
#include <vector>

namespace tavrin {

namespace {

// Leading zeros count as digits: 004217 passes, 4217 does not.
bool isSixAsciiDigits(std::string_view pin) {
  return pin.size() == 6 && std::ranges::all_of(pin, [](char c) { return c >= '0' && c <= '9'; });
}

void append(Bytes& out, ByteView bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void append(Bytes& out, std::string_view label) {
  out.insert(out.end(), label.begin(), label.end());
}

}  // namespace

// Fixes the byte order whatever the host's: 1 becomes 01 00 00 00.
std::array<std::uint8_t, 4> PairingCredential::littleEndianBytes(std::uint32_t value) {
  std::array<std::uint8_t, 4> bytes{};
  littleEndian::write(std::span<std::uint8_t>(bytes), value);
  return bytes;
}

std::expected<PairingCredential, PairingCredentialError> PairingCredential::derive(std::string_view pin,
                                                                                   ByteView watchNonce,
                                                                                   ByteView macNonce,
                                                                                   std::uint32_t pairingID) {
  if (!isSixAsciiDigits(pin)) {
    return std::unexpected(PairingCredentialError::invalidPIN);
  }
  if (watchNonce.size() != nonceLength || macNonce.size() != nonceLength) {
    return std::unexpected(PairingCredentialError::invalidNonce);
  }
  if (pairingID == 0) {
    return std::unexpected(PairingCredentialError::invalidPairingID);
  }

  // The info carries the Mac nonce first although the salt is the watch's.
  Bytes info;
  append(info, DerivationLabels::pairing);
  append(info, macNonce);
  append(info, watchNonce);
  append(info, littleEndianBytes(pairingID));

  Bytes pinBytes(pin.begin(), pin.end());
  SymmetricKey::Storage rootKey{};
  crypto::hkdfSha256(pinBytes, watchNonce, info, rootKey);
  PairingCredential credential{pairingID, SymmetricKey(rootKey)};
  // The key and the code digits are both wiped, but only after the credential has been built.
  crypto::wipe(rootKey);
  crypto::wipe(pinBytes);
  return credential;
}

PairingCredential::ConfirmationCode PairingCredential::confirmationCode(ByteView watchNonce,
                                                                        ByteView macNonce) const {
  Bytes message;
  append(message, DerivationLabels::confirmation);
  append(message, littleEndianBytes(pairingID));
  // Watch nonce first here, the reverse of the info in derive; swapping them changes the code.
  append(message, watchNonce);
  append(message, macNonce);
  const auto mac = crypto::hmacSha256(rootKey.bytes(), message);
  ConfirmationCode code{};
  // Keeps bytes 0 to 5 of the 32-byte MAC.
  std::copy_n(mac.begin(), code.size(), code.begin());
  return code;
}

}  // namespace tavrin
