#pragma once

#include "protocol/MacCredentialStore.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// The store of the kind chosen at start-up. Removing clears the same item
// from the other kind too: a credential saved there under an earlier choice
// (the keyring was not running then, or is not now) would otherwise come
// back as soon as the choice changes, after the user reset pairing.
class ChosenCredentialStore final : public MacCredentialStore {
 public:
  // Makes the other kind's store at removal time; nothing when that kind
  // cannot be reached now.
  using OtherKind = std::function<std::unique_ptr<MacCredentialStore>()>;

  ChosenCredentialStore(std::unique_ptr<MacCredentialStore> chosen, OtherKind otherKind);

  std::expected<std::optional<PairingCredential>, MacKeychainError> load() override { return chosen_->load(); }
  std::expected<void, MacKeychainError> save(const PairingCredential& credential) override {
    return chosen_->save(credential);
  }
  // Fails when either kind that can be reached fails to remove it.
  std::expected<void, MacKeychainError> remove() override;

 private:
  std::unique_ptr<MacCredentialStore> chosen_;
  OtherKind otherKind_;
};

}  // namespace tavrin
