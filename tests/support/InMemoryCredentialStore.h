/*
 * Implements the credential store on a State that the test owns, so a test can preset the bytes or
 * failures and afterwards read what was stored and how often each operation ran.
 */
#pragma once

#include "protocol/MacCredentialStore.h"

#include <expected>
#include <optional>
#include <vector>

namespace tavrin::test {

// Keeps the stored bytes in memory, like a keychain that never leaves the
// process; each operation can be made to fail with a given error.
class InMemoryCredentialStore final : public MacCredentialStore {
 public:
  struct State {
    std::optional<Bytes> value;
    std::optional<MacKeychainError> saveFailure;
    std::optional<MacKeychainError> removeFailure;
    int loads = 0;
    int saves = 0;
    int removals = 0;
  };

  // Keeps a reference, so the state must outlive the store.
  explicit InMemoryCredentialStore(State& state) : state_(state) {}

  std::expected<std::optional<PairingCredential>, MacKeychainError> load() override {
    ++state_.loads;
    // Nothing stored is a success without a credential, distinct from the error that undecodable
    // bytes give.
    if (!state_.value) return std::optional<PairingCredential>();
    auto credential = decode(*state_.value);
    if (!credential) return std::unexpected(credential.error());
    return std::optional<PairingCredential>(*credential);
  }

  std::expected<void, MacKeychainError> save(const PairingCredential& credential) override {
    ++state_.saves;
    // A failing save is still counted but leaves the earlier value in place; remove() does the
    // same.
    if (state_.saveFailure) return std::unexpected(*state_.saveFailure);
    const auto value = encode(credential);
    state_.value = Bytes(value.begin(), value.end());
    return {};
  }

  std::expected<void, MacKeychainError> remove() override {
    ++state_.removals;
    if (state_.removeFailure) return std::unexpected(*state_.removeFailure);
    state_.value.reset();
    return {};
  }

 private:
  State& state_;
};

}  // namespace tavrin::test
