#pragma once

#include "protocol/Bytes.h"
#include "protocol/PairingCredential.h"

#include <cstddef>
#include <cstdint>

namespace tavrin::test {

// A pairing credential whose key bytes follow from `pairingID`.
inline PairingCredential credential(std::uint32_t pairingID) {
  SymmetricKey::Storage key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(pairingID * 31 + i * 7);
  return PairingCredential{pairingID, SymmetricKey(key)};
}

inline Bytes nonce(std::uint8_t fill, std::size_t length = 16) {
  return Bytes(length, fill);
}

}  // namespace tavrin::test
