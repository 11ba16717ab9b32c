#include "pairing/MacPairingController.h"

#include "protocol/Crypto.h"
#include "protocol/SecureRandom.h"
#include "protocol/SessionAuthenticator.h"

#include <array>
#include <span>
#include <utility>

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

PairingMessage rejection(std::uint32_t pairingID) {
  return PairingMessage{PairingMessageType::reject, pairingID, {}};
}

}  // namespace

MacPairingController::MacPairingController(std::unique_ptr<MacCredentialStore> store, UserDefaults& defaults,
                                           QObject* parent)
    : QObject(parent), defaults_(defaults), store_(std::move(store), *this) {
  const QVariant stored = defaults_.value(QLatin1String(lockoutDefaultsKey));
  if (stored.isValid()) {
    // Only bytes are ever written here. Anything else, or a count no failure
    // could have made, fails closed: a damaged file must not reopen pairing.
    const auto lockout = stored.metaType().id() == QMetaType::QByteArray
                             ? PairingLockout::fromJson(stored.toByteArray())
                             : std::nullopt;
    lockout_ = lockout && lockout->failedAttempts() >= 0 ? *lockout : PairingLockout::lockedOut();
  }
  loadPairedCentral();
  load();
}

MacPairingController::~MacPairingController() {
  clearAttempt();
}

// Read once at start-up and kept: every status read by the watch would
// otherwise be a store round trip. A pairing replaces it, a reset drops it.
// A store that cannot be read counts as holding nothing.
void MacPairingController::load() {
  loading_ = Loading::running;
  store_.load([this](const CredentialWorker::Loaded& loaded) {
    // A reset asked since: its removal decides, and a refused one reads again.
    if (removing_) {
      return;
    }
    loading_ = loaded ? Loading::done : Loading::failed;
    if (loaded && loaded->has_value()) {
      credential_ = **loaded;
      paired_ = true;
      emit pairedChanged();
    }
  });
}

void MacPairingController::loadPairedCentral() {
  const QVariant stored = defaults_.value(QLatin1String(pairedCentralDefaultsKey));
  if (!stored.isValid()) {
    return;
  }
  const QUuid central = QUuid::fromString(stored.toString());
  if (!central.isNull()) {
    pairedCentralID_ = central;
  }
}

std::expected<std::reference_wrapper<const PairingCredential>, MacPairingController::NoCredential>
MacPairingController::sessionCredential(const QUuid& central) {
  if (!pairedCentralID_ || *pairedCentralID_ != central) {
    return std::unexpected(NoCredential::notPaired);
  }
  if (credential_) {
    return std::cref(*credential_);
  }
  // Until the store answers the watch may well be paired.
  if (removing_ || loading_ == Loading::running) {
    return std::unexpected(NoCredential::storeBusy);
  }
  if (loading_ == Loading::failed) {
    load();
  }
  return std::unexpected(NoCredential::notPaired);
}

void MacPairingController::startPairing() {
  if (writing_) {
    return afterWrites([this] { startPairing(); });
  }
  owner_.reset();
  const auto code = newCode();
  if (code) {
    setCode(QString::fromStdString(*code));
    emit news(PairingNews::codeShown);
  } else {
    setCode(QString());
    emit news(code.error() == MacPairingControllerError::locked ? PairingNews::locked
                                                                : PairingNews::settingsUnwritable);
  }
}

std::expected<std::string, MacPairingControllerError> MacPairingController::newCode() {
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

// One attempt belongs to the first central whose `begin` it accepted; any
// other central is ignored without a reply, a status or a counted failure,
// so a stranger can neither lock pairing nor wipe the code off the screen.
bool MacPairingController::handleMessage(const PairingMessage& message, const QUuid& central, Reply reply) {
  if (owner_ ? *owner_ != central : message.type == PairingMessageType::response) {
    return false;
  }
  if (writing_) {
    return false;
  }
  switch (message.type) {
    case PairingMessageType::begin: {
      const auto challenge = answerBegin(message);
      if (!challenge) {
        refuse(challenge.error(), message.pairingID, reply);
        return true;
      }
      owner_ = central;
      emit news(PairingNews::confirmOnWatch);
      reply(*challenge);
      return true;
    }
    case PairingMessageType::response: {
      const auto credential = checkResponse(message);
      if (!credential) {
        refuse(credential.error(), message.pairingID, reply);
        return true;
      }
      save(*credential, central, std::move(reply));
      return true;
    }
    default:
      return false;
  }
}

// Failures count only inside an attempt (a code shown): a message with no
// attempt open is refused without counting, so no one can lock pairing
// while the user is not pairing.
std::expected<PairingMessage, MacPairingControllerError> MacPairingController::answerBegin(
    const PairingMessage& message) {
  if (const auto refused = refusal()) {
    return std::unexpected(*refused);
  }
  if (!pin_) {
    return std::unexpected(MacPairingControllerError::invalidBegin);
  }
  if (message.payload.size() != PairingMessage::nonceLength) {
    return std::unexpected(failure(MacPairingControllerError::invalidBegin));
  }
  // The pairing ID of a `begin` means nothing: the Mac picks it.
  wipe(watchNonce_);
  watchNonce_ = message.payload;
  return PairingMessage{PairingMessageType::challenge, pairingID_, macNonce_};
}

std::expected<PairingCredential, MacPairingControllerError> MacPairingController::checkResponse(
    const PairingMessage& message) {
  if (const auto refused = refusal()) {
    return std::unexpected(*refused);
  }
  if (!pin_) {
    return std::unexpected(MacPairingControllerError::invalidResponse);
  }
  if (message.pairingID != pairingID_ || watchNonce_.size() != PairingMessage::nonceLength ||
      macNonce_.size() != PairingMessage::nonceLength) {
    return std::unexpected(failure(MacPairingControllerError::invalidResponse));
  }

  auto credential = PairingCredential::derive(*pin_, watchNonce_, macNonce_, message.pairingID);
  if (!credential) {
    return std::unexpected(failure(MacPairingControllerError::credentialStoreFailed));
  }
  const auto code = credential->confirmationCode(watchNonce_, macNonce_);
  const ByteView payload(message.payload);
  if (payload.size() < code.size() ||
      !SessionAuthenticator::constantTimeEqual(payload.first(code.size()), code)) {
    return std::unexpected(failure(MacPairingControllerError::invalidResponse));
  }
  return std::move(*credential);
}

// The pairing is complete only once its credential is stored; until then
// other pairing messages are ignored, and codes and resets wait.
void MacPairingController::save(const PairingCredential& credential, const QUuid& central, Reply reply) {
  writing_ = true;
  store_.save(credential, [this, credential, central, reply = std::move(reply)](const CredentialWorker::Written& saved) {
    writing_ = false;
    const std::uint32_t pairingID = pairingID_;
    if (saved) {
      complete(credential, central);
      reply(PairingMessage{PairingMessageType::complete, pairingID, {}});
    } else {
      // The watch had the right code: nothing counts against the lockout,
      // and the attempt stays open for the watch to send its response again.
      emit news(PairingNews::notSaved);
      reply(rejection(pairingID));
    }
    writeFinished();
  });
}

// A success leaves earlier failures counted.
void MacPairingController::complete(const PairingCredential& credential, const QUuid& central) {
  clearAttempt();
  owner_.reset();
  credential_ = credential;
  loading_ = Loading::done;
  setCode(QString());
  pairedCentralID_ = central;
  defaults_.setValue(QLatin1String(pairedCentralDefaultsKey), central.toString(QUuid::WithoutBraces).toUpper());
  defaults_.sync();
  paired_ = true;
  emit pairedChanged();
  emit news(PairingNews::completed);
}

void MacPairingController::refuse(MacPairingControllerError error, std::uint32_t pairingID, const Reply& reply) {
  if (!attemptOpen()) {
    setCode(QString());
    owner_.reset();
  }
  if (error == MacPairingControllerError::lockoutNotSaved) {
    emit news(PairingNews::settingsUnwritable);
  } else if (lockout_.isLocked()) {
    // The code on screen can no longer pair: take it away.
    if (!code_.isEmpty()) {
      clearAttempt();
      setCode(QString());
      emit news(PairingNews::locked);
    }
  } else if (!code_.isEmpty()) {
    // Outside an attempt nothing was counted and nothing is on screen.
    emit news(error == MacPairingControllerError::invalidResponse && attemptOpen() ? PairingNews::wrongCode
                                                                                   : PairingNews::failed);
  }
  reply(rejection(pairingID));
}

// The removal reaches both store kinds (ChosenCredentialStore). No session
// starts under the credential meanwhile, whatever the store then answers.
void MacPairingController::resetPairing() {
  removing_ = true;
  credential_.reset();
  if (writing_) {
    return afterWrites([this] { resetPairing(); });
  }
  emit resetStarting();
  writing_ = true;
  store_.remove([this](const CredentialWorker::Written& removed) {
    writing_ = false;
    removing_ = false;
    if (removed) {
      forget();
    } else {
      load();
      emit news(PairingNews::resetRefused);
    }
    writeFinished();
  });
}

void MacPairingController::forget() {
  lockout_.reset();
  // Until the reset is saved, the next code tries again (newCode).
  lockoutUnsaved_ = !storeLockout();
  clearAttempt();
  owner_.reset();
  credential_.reset();
  loading_ = Loading::done;
  paired_ = false;
  emit pairedChanged();
  pairedCentralID_.reset();
  defaults_.remove(QLatin1String(pairedCentralDefaultsKey));
  defaults_.sync();
  setCode(QString());
  emit news(PairingNews::reset);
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

// Every assignment is announced, equal values too, as the hub's properties are.
void MacPairingController::setCode(const QString& code) {
  code_ = code;
  emit codeChanged();
}

// A code or a reset asked for while a write is in progress runs after it,
// in the order asked, so no write is lost or overtaken.
void MacPairingController::afterWrites(std::function<void()> action) {
  afterWrites_.push_back(std::move(action));
}

void MacPairingController::writeFinished() {
  while (!writing_ && !afterWrites_.empty()) {
    auto action = std::move(afterWrites_.front());
    afterWrites_.pop_front();
    action();
  }
}

}  // namespace tavrin
