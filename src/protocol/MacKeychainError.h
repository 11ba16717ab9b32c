#pragma once

#include <cstdint>

namespace tavrin {

// On Linux: no keychain; the error of the Secret Service and file stores, in the keychain's codes.
// What a credential store answers when it cannot do its work: `status` with
// a signed 32-bit result code, or `invalidData` for an item that is not a
// 36-byte credential.
//
// The result codes, one table for every store. They take the keychain's
// numbers for the same situations, so a code means the same whichever store
// produced it:
//
//   code    name                    Secret Service store             file store
//   -25300  itemNotFound            never surfaces: load answers nothing, remove succeeds
//   -25291  notAvailable            no Secret Service on the session bus, or the bus
//                                   or the service stopped answering
//   -25293  authFailed              the user refused to unlock the
//                                   keyring, or no prompt could be shown
//   -25294  noSuchKeychain          no default collection to create
//                                   the item in
//   -25308  interactionNotAllowed   the keyring is locked and the
//                                   operation may not ask the user (load)
//   -2070   internalComponent       any other error of the service
//   -36     ioError                                                  reading, writing, syncing or
//                                                                    renaming failed
//   -61     filePermissions                                          the file or its folder is not
//                                                                    a regular one owned by us alone
class MacKeychainError {
 public:
  enum class Kind { status, invalidData };

  static constexpr std::int32_t itemNotFound = -25300;
  static constexpr std::int32_t notAvailable = -25291;
  static constexpr std::int32_t authFailed = -25293;
  static constexpr std::int32_t noSuchKeychain = -25294;
  static constexpr std::int32_t interactionNotAllowed = -25308;
  static constexpr std::int32_t internalComponent = -2070;
  static constexpr std::int32_t ioError = -36;
  static constexpr std::int32_t filePermissions = -61;

  static constexpr MacKeychainError status(std::int32_t code) { return MacKeychainError(Kind::status, code); }
  static constexpr MacKeychainError invalidData() { return MacKeychainError(Kind::invalidData, 0); }

  constexpr Kind kind() const { return kind_; }
  // The result code of a `status`; 0 for `invalidData`.
  constexpr std::int32_t code() const { return code_; }

  friend constexpr bool operator==(const MacKeychainError&, const MacKeychainError&) = default;

 private:
  constexpr MacKeychainError(Kind kind, std::int32_t code) : kind_(kind), code_(code) {}

  Kind kind_ = Kind::invalidData;
  std::int32_t code_ = 0;
};

}  // namespace tavrin
