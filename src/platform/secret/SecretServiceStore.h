#pragma once

#include "protocol/MacCredentialStore.h"

#include <string>

namespace tavrin {

// The credential as one item of the desktop's Secret Service (GNOME Keyring,
// KWallet, KeePassXC, ...), found by its "service" and "account" attributes
// and holding the 36 bytes as a binary secret.
//
// Each operation opens a Secret Service proxy of its own and lets it go
// again: nothing is held between operations, so a keyring daemon that
// restarted in between is simply found again.
//
// Loading never asks the user anything: a locked keyring answers
// `interactionNotAllowed`, as a keychain does while the Mac is locked.
// Saving and removing are the user's own actions (pairing, reset); they may
// bring up the desktop's unlock prompt, and a dismissed prompt, or none that
// can be shown, answers `authFailed`.
class SecretServiceStore final : public MacCredentialStore {
 public:
  static constexpr const char* defaultService = "dev.local.ostrel.mac.credential";
  static constexpr const char* defaultAccount = "pairing";
  static constexpr const char* itemLabel = "Tavrin pairing credential";

  SecretServiceStore(std::string service = defaultService, std::string account = defaultAccount);

  std::expected<std::optional<PairingCredential>, MacKeychainError> load() override;
  std::expected<void, MacKeychainError> save(const PairingCredential& credential) override;
  std::expected<void, MacKeychainError> remove() override;

  // Whether a Secret Service owns its name on the session's own bus, or
  // that bus can start one on demand. A bus is never started for this.
  static bool isReachable();

 private:
  std::string service_;
  std::string account_;
};

}  // namespace tavrin
