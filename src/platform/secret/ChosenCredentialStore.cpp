/*
 * Clears the chosen store first, then the other kind if it can be reached; a failure in the first
 * returns at once, leaving the other untouched.
 */
#include "platform/secret/ChosenCredentialStore.h"

#include <utility>

namespace tavrin {

ChosenCredentialStore::ChosenCredentialStore(std::unique_ptr<MacCredentialStore> chosen, OtherKind otherKind)
    : chosen_(std::move(chosen)), otherKind_(std::move(otherKind)) {}

std::expected<void, MacKeychainError> ChosenCredentialStore::remove() {
  if (auto removed = chosen_->remove(); !removed) {
    return removed;
  }
  const auto other = otherKind_();
  if (!other) {
    return {};
  }
  return other->remove();
}

}  // namespace tavrin
