#pragma once

#include "protocol/Bytes.h"
#include "protocol/MacKeychainError.h"
#include "protocol/PairingCredential.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

namespace tavrin {

// On Linux: the port that the Secret Service store and the file store fill.
// Where the one pairing credential lives between runs. The application holds
// two stores addressing the same item: one for the pairing controller, one
// for the receiver hub.
class MacCredentialStore {
 public:
  // Stored value: the pairing ID little-endian, then the 32 root key bytes.
  static constexpr std::size_t valueLength = 4 + SymmetricKey::length;
  using Value = std::array<std::uint8_t, valueLength>;

  virtual ~MacCredentialStore() = default;

  // The stored credential, or nothing when no item exists.
  virtual std::expected<std::optional<PairingCredential>, MacKeychainError> load() = 0;
  // Writes the credential, replacing any earlier one.
  virtual std::expected<void, MacKeychainError> save(const PairingCredential& credential) = 0;
  // Removes the item; succeeds also when there was none. (`delete` is taken
  // in C++.)
  virtual std::expected<void, MacKeychainError> remove() = 0;

  // Callers wipe the value once it is stored.
  static Value encode(const PairingCredential& credential);
  // Exactly 36 bytes, else `invalidData`. The values themselves are not
  // checked: a pairing ID of 0 comes back as it was stored.
  static std::expected<PairingCredential, MacKeychainError> decode(ByteView value);

 protected:
  MacCredentialStore() = default;
  MacCredentialStore(const MacCredentialStore&) = default;
  MacCredentialStore& operator=(const MacCredentialStore&) = default;
};

}  // namespace tavrin
