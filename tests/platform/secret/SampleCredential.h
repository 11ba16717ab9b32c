#pragma once

#include "protocol/PairingCredential.h"

#include <cstddef>
#include <cstdint>

namespace tavrin::test {

// A credential whose key bytes follow from its pairing ID, so a reader can
// tell a whole credential from a mix of two.
inline SymmetricKey::Storage sampleKey(std::uint32_t pairingID) {
  SymmetricKey::Storage key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(pairingID * 31 + i * 7 + 1);
  }
  return key;
}

inline PairingCredential sampleCredential(std::uint32_t pairingID) {
  return PairingCredential{pairingID, SymmetricKey(sampleKey(pairingID))};
}

}  // namespace tavrin::test
