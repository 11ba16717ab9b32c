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
  // Only a byte value counts, as only bytes are ever written here.
  if (stored.metaType().id() == QMetaType::QByteArray) {
    if (auto lockout = PairingLockout::fromJson(stored.toByteArray())) {
      lockout_ = *lockout;
    }
  }
}

MacPairingController::~MacPairingController() {
  clearAttempt();
}

std::expected<std::string, MacPairingControllerError> MacPairingController::startPairing() {
  if (lockout_.isLocked()) {
    return std::unexpected(MacPairingControllerError::locked);
  }
  wipe(pin_);
  wipe(macNonce_);
  pin_ = SecureRandom::sixDigitCode();
  macNonce_ = randomNonce();
  pairingID_ = SecureRandom::nonZeroUInt32();
  return *pin_;
}

std::expected<PairingMessage, MacPairingControllerError> MacPairingController::handleBegin(
    const PairingMessage& message) {
  if (lockout_.isLocked()) {
    return std::unexpected(MacPairingControllerError::locked);
  }
  if (!pin_ || message.type != PairingMessageType::begin || message.payload.size() != PairingMessage::nonceLength) {
    registerFailure();
    return std::unexpected(MacPairingControllerError::invalidBegin);
  }
  // The pairing ID of a `begin` means nothing: the Mac picks it.
  wipe(watchNonce_);
  watchNonce_ = message.payload;
  return PairingMessage{PairingMessageType::challenge, pairingID_, macNonce_};
}

std::expected<PairingMessage, MacPairingControllerError> MacPairingController::handleResponse(
    const PairingMessage& message) {
  if (lockout_.isLocked()) {
    return std::unexpected(MacPairingControllerError::locked);
  }
  if (!pin_ || message.type != PairingMessageType::response || message.pairingID != pairingID_ ||
      watchNonce_.size() != PairingMessage::nonceLength || macNonce_.size() != PairingMessage::nonceLength) {
    registerFailure();
    return std::unexpected(MacPairingControllerError::invalidResponse);
  }

  const auto credential = PairingCredential::derive(*pin_, watchNonce_, macNonce_, message.pairingID);
  if (!credential) {
    registerFailure();
    return std::unexpected(MacPairingControllerError::credentialStoreFailed);
  }
  const auto code = confirmation(*credential);
  const ByteView payload(message.payload);
  if (payload.size() < code.size() ||
      !SessionAuthenticator::constantTimeEqual(payload.first(code.size()), code)) {
    registerFailure();
    return std::unexpected(MacPairingControllerError::invalidResponse);
  }
  if (!store_->save(*credential)) {
    // The attempt stays open: the watch may send its response again.
    registerFailure();
    return std::unexpected(MacPairingControllerError::credentialStoreFailed);
  }

  const std::uint32_t finished = pairingID_;
  clearAttempt();
  // A success leaves earlier failures counted.
  return PairingMessage{PairingMessageType::complete, finished, {}};
}

std::expected<void, MacKeychainError> MacPairingController::resetPairing() {
  if (auto deleted = store_->remove(); !deleted) {
    return deleted;
  }
  lockout_.reset();
  storeLockout();
  clearAttempt();
  return {};
}

void MacPairingController::registerFailure() {
  lockout_.registerFailure();
  storeLockout();
}

void MacPairingController::storeLockout() {
  // Written through at once, so a crash right after a failure keeps it. A
  // failed write is not reported: the count in memory is still right.
  defaults_.setValue(QLatin1String(lockoutDefaultsKey), lockout_.toJson());
  defaults_.sync();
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
