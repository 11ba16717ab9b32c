#include "pairing/MacPairingController.h"

#include "protocol/Crypto.h"
#include "protocol/SecureRandom.h"
#include "protocol/SessionAuthenticator.h"


namespace tavrin {

namespace {

void wipe(Bytes& secret) {
  crypto::wipe(secret);
  secret.clear();
}

void wipe(std::optional<std::string>& secret) {
  if (secret) {
    crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(secret->data()), secret->size()));
  }
  secret.reset();
}

Bytes randomNonce() {
  auto nonce = SecureRandom::bytes<PairingMessage::nonceLength>();
  Bytes result(nonce.begin(), nonce.end());
  crypto::wipe(nonce);
  return result;
}

}  // namespace

MacPairingController::MacPairingController(std::unique_ptr<MacCredentialStore> store, UserDefaults& defaults)
    : store_(std::move(store)), defaults_(defaults) {
  const QVariant stored = defaults_.value(QLatin1String(lockoutDefaultsKey));
  if (!stored.isValid()) {
    return;
  }
  // Only bytes are ever written here. Anything else, or a count no failure
  // could have made, fails closed: a damaged file must not reopen pairing.
  const auto lockout = stored.metaType().id() == QMetaType::QByteArray
                           ? PairingLockout::fromJson(stored.toByteArray())
                           : std::nullopt;
  lockout_ = lockout && lockout->failedAttempts() >= 0 ? *lockout : PairingLockout::lockedOut();
}

std::optional<MacPairingControllerError> MacPairingController::refusal() const {
  if (lockout_.isLocked()) {
    return MacPairingControllerError::locked;
  }
  if (lockoutUnsaved_) {
    return MacPairingControllerError::lockoutNotSaved;
  }
  return std::nullopt;
}

MacPairingController::~MacPairingController() {
  clearAttempt();
}

std::expected<std::string, MacPairingControllerError> MacPairingController::startPairing() {
  if (lockout_.isLocked()) {
    return std::unexpected(MacPairingControllerError::locked);
  }
  // After a lockout write failed, no code is shown until it is saved.
  if (lockoutUnsaved_ && !storeLockout()) {
    return std::unexpected(MacPairingControllerError::lockoutNotSaved);
  }
  lockoutUnsaved_ = false;
  wipe(pin_);
  wipe(macNonce_);
  pin_ = SecureRandom::sixDigitCode();
  macNonce_ = randomNonce();
  pairingID_ = SecureRandom::nonZeroUInt32();
  return *pin_;
}

std::expected<PairingMessage, MacPairingControllerError> MacPairingController::handleBegin(
    const PairingMessage& message) {
  if (const auto refused = refusal()) {
    return std::unexpected(*refused);
  }
  if (!pin_) {
    return std::unexpected(MacPairingControllerError::invalidBegin);
  }
  if (message.type != PairingMessageType::begin || message.payload.size() != PairingMessage::nonceLength) {
    return std::unexpected(failure(MacPairingControllerError::invalidBegin));
  }
  // The pairing ID of a `begin` means nothing: the Mac picks it.
  wipe(watchNonce_);
  watchNonce_ = message.payload;
  return PairingMessage{PairingMessageType::challenge, pairingID_, macNonce_};
}

std::expected<PairingMessage, MacPairingControllerError> MacPairingController::handleResponse(
    const PairingMessage& message) {
  const auto credential = checkResponse(message);
  if (!credential) {
    return std::unexpected(credential.error());
  }
  if (!store_->save(*credential)) {
    return std::unexpected(credentialNotSaved());
  }
  return credentialSaved();
}

std::expected<PairingCredential, MacPairingControllerError> MacPairingController::checkResponse(
    const PairingMessage& message) {
  if (const auto refused = refusal()) {
    return std::unexpected(*refused);
  }
  if (!pin_) {
    return std::unexpected(MacPairingControllerError::invalidResponse);
  }
  if (message.type != PairingMessageType::response || message.pairingID != pairingID_ ||
      watchNonce_.size() != PairingMessage::nonceLength || macNonce_.size() != PairingMessage::nonceLength) {
    return std::unexpected(failure(MacPairingControllerError::invalidResponse));
  }

  auto credential = PairingCredential::derive(*pin_, watchNonce_, macNonce_, message.pairingID);
  if (!credential) {
    return std::unexpected(failure(MacPairingControllerError::credentialStoreFailed));
  }
  const auto code = confirmation(*credential);
  const ByteView payload(message.payload);
  if (payload.size() < code.size() ||
      !SessionAuthenticator::constantTimeEqual(payload.first(code.size()), code)) {
    return std::unexpected(failure(MacPairingControllerError::invalidResponse));
  }
  return std::move(*credential);
}

PairingMessage MacPairingController::credentialSaved() {
  const std::uint32_t finished = pairingID_;
  clearAttempt();
  // A success leaves earlier failures counted.
  return PairingMessage{PairingMessageType::complete, finished, {}};
}

// The attempt stays open: the watch may send its response again.
MacPairingControllerError MacPairingController::credentialNotSaved() {
  return failure(MacPairingControllerError::credentialStoreFailed);
}

std::expected<void, MacKeychainError> MacPairingController::resetPairing() {
  if (auto deleted = store_->remove(); !deleted) {
    return deleted;
  }
  credentialRemoved();
  return {};
}

void MacPairingController::credentialRemoved() {
  lockout_.reset();
  // Until the reset is saved, the next code tries again (startPairing).
  lockoutUnsaved_ = !storeLockout();
  clearAttempt();
}

// Counts one failure and answers the error to report. A failure that cannot
// be saved closes pairing instead: a restart would otherwise forget it and
// reopen the guessing.
MacPairingControllerError MacPairingController::failure(MacPairingControllerError error) {
  lockout_.registerFailure();
  if (storeLockout()) {
    return error;
  }
  lockoutUnsaved_ = true;
  clearAttempt();
  return MacPairingControllerError::lockoutNotSaved;
}

// Written through at once, so a crash right after a failure keeps it.
bool MacPairingController::storeLockout() {
  defaults_.setValue(QLatin1String(lockoutDefaultsKey), lockout_.toJson());
  return defaults_.sync();
}

void MacPairingController::clearAttempt() {
  wipe(pin_);
  wipe(watchNonce_);
  wipe(macNonce_);
  pairingID_ = 0;
}

PairingCredential::ConfirmationCode MacPairingController::confirmation(const PairingCredential& credential) const {
  return credential.confirmationCode(watchNonce_, macNonce_);
}

}  // namespace tavrin
