#include "protocol/SymmetricKey.h"

#include "protocol/Crypto.h"
#include "protocol/SessionAuthenticator.h"

namespace tavrin {

SymmetricKey::~SymmetricKey() {
  crypto::wipe(bytes_);
}

bool operator==(const SymmetricKey& lhs, const SymmetricKey& rhs) {
  return SessionAuthenticator::constantTimeEqual(lhs.bytes(), rhs.bytes());
}

}  // namespace tavrin
