/*
 * Packs a pairing credential into 36 bytes and back, with the ID at offset 0 and the key at 4;
 * both functions must keep the same layout.
 */
#include "protocol/MacCredentialStore.h"

#include "protocol/Crypto.h"
#include "protocol/LittleEndian.h"

#include <algorithm>
#include <span>

namespace tavrin {

MacCredentialStore::Value MacCredentialStore::encode(const PairingCredential& credential) {
  Value value{};
  littleEndian::write(std::span<std::uint8_t>(value).first<4>(), credential.pairingID);
  std::ranges::copy(credential.rootKey.bytes(), value.begin() + 4);
  return value;
}

std::expected<PairingCredential, MacKeychainError> MacCredentialStore::decode(ByteView value) {
  // Checked first because the fixed offsets below rely on the full length.
  if (value.size() != valueLength) {
    return std::unexpected(MacKeychainError::invalidData());
  }
  SymmetricKey::Storage key{};
  std::ranges::copy(value.subspan(4), key.begin());
  PairingCredential credential{littleEndian::read<std::uint32_t>(value.first(4)), SymmetricKey(key)};
  // The stack copy is wiped only after the credential was built from it.
  crypto::wipe(key);
  return credential;
}

}  // namespace tavrin
