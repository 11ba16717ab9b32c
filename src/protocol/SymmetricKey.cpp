/*
 * Copies raw key bytes into the key's own buffer and compares two keys by the authenticator's
 * full-length walk.
 */
#include "protocol/SymmetricKey.h"

#include "protocol/Crypto.h"
#include "protocol/SessionAuthenticator.h"

#include <algorithm>
#include <span>

namespace tavrin {

SymmetricKey::SymmetricKey(const Storage& bytes) {
  std::ranges::copy(bytes, bytes_.bytes().begin());
}

bool operator==(const SymmetricKey& lhs, const SymmetricKey& rhs) {
  return SessionAuthenticator::constantTimeEqual(lhs.bytes(), rhs.bytes());
}

}  // namespace tavrin
