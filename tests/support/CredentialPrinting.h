#pragma once

#include "protocol/MacKeychainError.h"
#include "protocol/PairingCredential.h"

#include <ostream>

namespace tavrin {

// How failed assertions show these values: a credential by its pairing ID
// only, so no key ever reaches the test output.
inline void PrintTo(const PairingCredential& credential, std::ostream* out) {
  *out << "PairingCredential{pairingID=" << credential.pairingID << "}";
}

inline void PrintTo(const MacKeychainError& error, std::ostream* out) {
  if (error.kind() == MacKeychainError::Kind::invalidData) {
    *out << "invalidData";
  } else {
    *out << "status(" << error.code() << ")";
  }
}

}  // namespace tavrin
