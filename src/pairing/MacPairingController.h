#pragma once

#include "protocol/Bytes.h"
#include "protocol/MacCredentialStore.h"
#include "protocol/MacKeychainError.h"
#include "protocol/PairingMessage.h"
#include "pairing/MacPairingControllerError.h"
#include "pairing/PairingLockout.h"
#include "settings/UserDefaults.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// On Linux: the receiver's half of pairing; "Mac" names the receiver's side, whatever it runs on.
// The Mac's half of the pairing exchange: makes the code, answers `begin`
// with `challenge`, checks `response`, stores the credential and answers
// `complete`. Counts failures in a lockout that survives restarts. Main
// thread only.
class MacPairingController {
 public:
  static constexpr const char* lockoutDefaultsKey = "dev.local.ostrel.mac.pairingLockout";

  // The lockout stored in `defaults` is read once here; a stored value that
  // does not decode, or counts below zero, counts as locked. `defaults`
  // must outlive the controller.
  MacPairingController(std::unique_ptr<MacCredentialStore> store, UserDefaults& defaults);
  ~MacPairingController();
  MacPairingController(const MacPairingController&) = delete;
  MacPairingController& operator=(const MacPairingController&) = delete;


  // A new six-digit code; replaces the code, Mac nonce and pairing ID of any
  // attempt in progress. Refused while the lockout cannot be saved.
  std::expected<std::string, MacPairingControllerError> startPairing();
  // Failures count only inside an attempt (a code shown): a message with no
  // attempt open is refused without counting, so no one can lock pairing
  // while the user is not pairing.
  std::expected<PairingMessage, MacPairingControllerError> handleBegin(const PairingMessage& message);
  std::expected<PairingMessage, MacPairingControllerError> handleResponse(const PairingMessage& message);
  // handleResponse in steps, for a caller that saves the credential
  // elsewhere: the checked credential to save, then the save's outcome. No
  // other message or code may come between the steps.
  std::expected<PairingCredential, MacPairingControllerError> checkResponse(const PairingMessage& message);
  PairingMessage credentialSaved();
  MacPairingControllerError credentialNotSaved();
  bool attemptOpen() const { return pin_.has_value(); }
  // Deletes the stored credential, then clears the lockout and the attempt.
  // If the deletion fails nothing else changes.
  std::expected<void, MacKeychainError> resetPairing();
  // resetPairing after the caller deleted the credential itself.
  void credentialRemoved();

 private:
  std::optional<MacPairingControllerError> refusal() const;
  MacPairingControllerError failure(MacPairingControllerError error);
  bool storeLockout();
  void clearAttempt();
  PairingCredential::ConfirmationCode confirmation(const PairingCredential& credential) const;

  std::unique_ptr<MacCredentialStore> store_;
  UserDefaults& defaults_;
  PairingLockout lockout_;
  bool lockoutUnsaved_ = false;
  std::optional<std::string> pin_;
  Bytes watchNonce_;
  Bytes macNonce_;
  std::uint32_t pairingID_ = 0;
};

}  // namespace tavrin
