#include "receiver/MouseReceiver.h"

#include "protocol/SecureRandom.h"

#include <QCoreApplication>

namespace tavrin {

MouseReceiver::MouseReceiver(std::unique_ptr<MouseEventPosting> poster, AccessibilityPermission& permission,
                             std::unique_ptr<MacCredentialStore> credentialStore,
                             MacPairingController& pairingController, UserDefaults& defaults,
                             BluetoothFactory makeBluetooth, Clock clock, QObject* parent)
    : QObject(parent),
      status_(tr("Bluetooth not started")),
      permission_(permission),
      poster_(std::move(poster)),
      pairingController_(pairingController),
      defaults_(defaults),
      makeBluetooth_(std::move(makeBluetooth)),
      clock_(std::move(clock)),
      credentials_(std::move(credentialStore), *this) {
  loadSettings();

  // At exit, let go of a held drag before the process ends.
  if (auto* application = QCoreApplication::instance()) {
    terminationObserver_ = connect(application, &QCoreApplication::aboutToQuit, this, [this] { poster_->shutdown(); });
  }

  loadCredential();
  loadPairedCentral();

  accessibilityGranted_ = permission_.isGranted();
  commands_.gate.setAccessibilityGranted(accessibilityGranted_ && escapeStop_ != EscapeStop::waiting);
  // The hub is the context: the connection ends with it.
  connect(&permission_, &AccessibilityPermission::isGrantedChanged, this,
          [this] { setAccessibilityGranted(permission_.isGranted()); });
  permission_.startMonitoring(1);

  connect(&expireTimer_, &QTimer::timeout, this, &MouseReceiver::expireInactiveControl);
  expireTimer_.start(1000);
}

MouseReceiver::~MouseReceiver() {
  QObject::disconnect(terminationObserver_);
  expireTimer_.stop();
}

// Read once at start-up and kept: every status read by the watch would
// otherwise be a store round trip. A pairing replaces it, a reset drops it.
void MouseReceiver::loadCredential() {
  loading_ = Loading::running;
  credentials_.load([this](const CredentialWorker::Loaded& loaded) { credentialLoaded(loaded); });
}

// A store that cannot be read counts as holding nothing; the next status
// read asks it again.
void MouseReceiver::credentialLoaded(const CredentialWorker::Loaded& loaded) {
  loading_ = loaded ? Loading::done : Loading::failed;
  if (loaded && loaded->has_value()) {
    credential_ = **loaded;
    assign(paired_, true, &MouseReceiver::pairedChanged);
  }
}

void MouseReceiver::loadPairedCentral() {
  const QVariant stored = defaults_.value(pairedCentralDefaultsKey);
  if (!stored.isValid()) {
    return;
  }
  const QUuid central = QUuid::fromString(stored.toString());
  if (!central.isNull()) {
    pairedCentralID_ = central;
  }
}

void MouseReceiver::start() {
  if (bleReceiver_) {
    return;
  }
  bleReceiver_ = makeBluetooth_(*this);
  setStatus(tr("Starting Bluetooth"));
  bleReceiver_->start();
}

void MouseReceiver::setBluetoothReady(bool ready) {
  assign(bluetoothReady_, ready, &MouseReceiver::bluetoothReadyChanged);
}

void MouseReceiver::setStatus(const QString& status) {
  assign(status_, status, &MouseReceiver::statusChanged);
}

// Every change of the gate ends here, so `armed` always mirrors it and a
// disarmed poster holds nothing.
void MouseReceiver::refreshArmed(Remainders remainders) {
  assign(armed_, commands_.gate.isArmed(), &MouseReceiver::armedChanged);
  if (!armed_) {
    if (remainders == Remainders::reset) {
      pointerAdjustment_.reset();
    }
    poster_->reset();
  }
}

void MouseReceiver::setConnected(bool connected) {
  assign(sessionConnected_, connected, &MouseReceiver::sessionConnectedChanged);
  commands_.gate.setConnected(connected);
  refreshArmed();
  if (!connected) {
    commands_.endSession();
    centralID_.reset();
  }
}

void MouseReceiver::setArmed(bool armed, ControlTime at) {
  commands_.gate.setArmed(armed, at);
  refreshArmed();
}

void MouseReceiver::setAccessibilityGranted(bool granted) {
  assign(accessibilityGranted_, granted, &MouseReceiver::accessibilityGrantedChanged);
  commands_.gate.setAccessibilityGranted(granted && escapeStop_ != EscapeStop::waiting);
  refreshArmed();
  if (!granted) {
    setStatus(tr("Accessibility required"));
  }
}

// Control that Escape could not stop is not offered: while the display is
// there but its key events are not, arming is refused (and control in
// progress ends) with the reason on screen. A session that has no global
// keys at all (Wayland without readable keyboards) still offers control,
// saying plainly how to stop it instead.
void MouseReceiver::setEscapeStop(EscapeStop stop) {
  escapeStop_ = stop;
  commands_.gate.setAccessibilityGranted(accessibilityGranted_ && stop != EscapeStop::waiting);
  refreshArmed();
  if (stop == EscapeStop::waiting && accessibilityGranted_) {
    setStatus(tr("Escape cannot stop control yet: waiting for the display's key events"));
  } else if (stop == EscapeStop::unavailable) {
    setStatus(tr("Escape cannot stop control in this session: use Emergency Stop, or disarm on the watch."));
  }
}

QString MouseReceiver::controllingStatus() const {
  if (escapeStop_ == EscapeStop::unavailable) {
    return tr("Watch is controlling this computer. Escape cannot stop it in this session: use Emergency Stop, or "
              "disarm on the watch.");
  }
  return tr("Watch is controlling this Mac");
}

void MouseReceiver::expireInactiveControl() {
  commands_.gate.expire(clock_());
  // The tick runs every second while disarmed too; it leaves the sub-pixel
  // remainders to the arm, disarm and settings paths, which clear them.
  refreshArmed(Remainders::keep);
}

std::optional<Bytes> MouseReceiver::sessionNonce(const QUuid& central) {
  if (!pairedCentralID_ || *pairedCentralID_ != central) {
    notePairingRequired();
    return std::nullopt;
  }
  if (!credential_) {
    // Until the store's read answers, the read is refused and the status
    // left: the watch reads again, and it may well be paired.
    if (loading_ == Loading::running) {
      return std::nullopt;
    }
    if (loading_ == Loading::failed) {
      loadCredential();
    }
    notePairingRequired();
    return std::nullopt;
  }
  const auto drawn = SecureRandom::bytes<SessionAuthenticator::sessionNonceLength>();
  const Bytes nonce(drawn.begin(), drawn.end());
  startSession(*credential_, nonce, central);
  return nonce;
}

// While a code is on screen the user is typing it on the watch: a status
// read by any central must not replace that prompt.
void MouseReceiver::notePairingRequired() {
  if (pairingCode_.isEmpty()) {
    setStatus(tr("Pairing required"));
  }
}

void MouseReceiver::startSession(const PairingCredential& credential, ByteView nonce, const QUuid& central) {
  if (nonce.size() != SessionAuthenticator::sessionNonceLength) {
    return;
  }
  setConnected(false);
  commands_.beginSession(credential, nonce);
  centralID_ = central;
  assign(sessionConnected_, true, &MouseReceiver::sessionConnectedChanged);
  commands_.gate.setConnected(true);
  setStatus(tr("Ready. Start control on your watch."));
}

void MouseReceiver::disconnect(const QUuid& central) {
  if (!centralID_ || *centralID_ != central) {
    return;
  }
  setConnected(false);
  setStatus(tr("Watch disconnected"));
}

void MouseReceiver::noteLinkPairedByOwnAgent() {
  setStatus(tr("Bluetooth link paired by Tavrin (no system pairing agent)"));
}

// While a code is on screen a refused stranger must not replace it: the
// user is typing that code on the watch.
void MouseReceiver::noteLinkPairingRefusedByOwnAgent() {
  if (pairingCode_.isEmpty()) {
    setStatus(tr("Bluetooth pairing refused: no pairing code is shown. Start pairing to pair a watch."));
  }
}

// One attempt belongs to the first central whose `begin` it accepted; any
// other central is ignored without a reply, a status or a counted failure,
// so a stranger can neither lock pairing nor wipe the code off the screen.
bool MouseReceiver::handlePairingMessage(const PairingMessage& message, const QUuid& central, PairingReply reply) {
  if (pairingOwner_ ? *pairingOwner_ != central : message.type == PairingMessageType::response) {
    return false;
  }
  if (storeWriting_) {
    return false;
  }
  std::expected<PairingMessage, MacPairingControllerError> answer;
  switch (message.type) {
    case PairingMessageType::begin:
      answer = pairingController_.handleBegin(message);
      if (answer) {
        pairingOwner_ = central;
        setStatus(tr("Confirm pairing on Apple Watch"));
      }
      break;
    case PairingMessageType::response: {
      const auto credential = pairingController_.checkResponse(message);
      if (credential) {
        saveCredential(*credential, message.pairingID, central, std::move(reply));
        return true;
      }
      answer = std::unexpected(credential.error());
      break;
    }
    default:
      return false;
  }
  if (!answer) {
    reportPairingFailure(answer.error());
    reply(PairingMessage{PairingMessageType::reject, message.pairingID, {}});
  } else {
    reply(*answer);
  }
  return true;
}

// The pairing is complete only once its credential is stored; until then
// other pairing messages, codes and resets wait.
void MouseReceiver::saveCredential(const PairingCredential& credential, std::uint32_t pairingID, const QUuid& central,
                                   PairingReply reply) {
  storeWriting_ = true;
  credentials_.save(credential, [this, credential, pairingID, central,
                                 reply = std::move(reply)](const CredentialWorker::Written& saved) {
    storeWriting_ = false;
    if (saved) {
      const auto complete = pairingController_.credentialSaved();
      completePairing(central, credential);
      reply(complete);
    } else {
      reportPairingFailure(pairingController_.credentialNotSaved());
      reply(PairingMessage{PairingMessageType::reject, pairingID, {}});
    }
    storeWriteFinished();
  });
}

// The new watch's key replaces the old one: a session under the old key
// ends here rather than keep moving the pointer.
void MouseReceiver::completePairing(const QUuid& central, const PairingCredential& credential) {
  pairingOwner_.reset();
  credential_ = credential;
  loading_ = Loading::done;
  setConnected(false);
  assign(pairingCode_, QString(), &MouseReceiver::pairingCodeChanged);
  markPairedCentral(central);
  setStatus(tr("Pairing complete. Reconnect the watch."));
}

void MouseReceiver::reportPairingFailure(MacPairingControllerError error) {
  if (!pairingController_.attemptOpen()) {
    assign(pairingCode_, QString(), &MouseReceiver::pairingCodeChanged);
    pairingOwner_.reset();
  }
  if (error == MacPairingControllerError::lockoutNotSaved) {
    setStatus(tr("Pairing unavailable: the settings file cannot be written."));
  } else if (!pairingCode_.isEmpty()) {
    // Outside an attempt nothing was counted and nothing is on screen.
    setStatus(tr("Pairing failed. Reset pairing to retry."));
  }
}

void MouseReceiver::markPairedCentral(const QUuid& central) {
  pairedCentralID_ = central;
  defaults_.setValue(pairedCentralDefaultsKey, central.toString(QUuid::WithoutBraces).toUpper());
  defaults_.sync();
  assign(paired_, true, &MouseReceiver::pairedChanged);
}

void MouseReceiver::startPairing() {
  if (storeWriting_) {
    return afterStoreWrites([this] { startPairing(); });
  }
  pairingOwner_.reset();
  const auto code = pairingController_.startPairing();
  if (code) {
    assign(pairingCode_, QString::fromStdString(*code), &MouseReceiver::pairingCodeChanged);
    setStatus(tr("Enter this code on Apple Watch"));
  } else {
    assign(pairingCode_, QString(), &MouseReceiver::pairingCodeChanged);
    setStatus(code.error() == MacPairingControllerError::locked
                  ? tr("Pairing locked. Reset pairing to retry.")
                  : tr("Pairing unavailable: the settings file cannot be written."));
  }
}

// The removal reaches both store kinds (ChosenCredentialStore).
void MouseReceiver::resetPairing() {
  if (storeWriting_) {
    return afterStoreWrites([this] { resetPairing(); });
  }
  if (bleReceiver_) {
    bleReceiver_->resetPairingState();
  }
  storeWriting_ = true;
  credentials_.remove([this](const CredentialWorker::Written& removed) {
    storeWriting_ = false;
    if (removed) {
      pairingController_.credentialRemoved();
      forgetPairing();
    } else {
      setStatus(tr("Could not reset pairing"));
    }
    storeWriteFinished();
  });
}

void MouseReceiver::forgetPairing() {
  setConnected(false);
  pairingOwner_.reset();
  credential_.reset();
  loading_ = Loading::done;
  assign(paired_, false, &MouseReceiver::pairedChanged);
  pairedCentralID_.reset();
  defaults_.remove(pairedCentralDefaultsKey);
  defaults_.sync();
  assign(pairingCode_, QString(), &MouseReceiver::pairingCodeChanged);
  setStatus(tr("Pairing reset. Start pairing on the watch."));
}

// A code or a reset asked for while a write is in progress runs after it,
// in the order asked, so no write is lost or overtaken.
void MouseReceiver::afterStoreWrites(std::function<void()> action) {
  afterWrites_.push_back(std::move(action));
}

void MouseReceiver::storeWriteFinished() {
  while (!storeWriting_ && !afterWrites_.empty()) {
    auto action = std::move(afterWrites_.front());
    afterWrites_.pop_front();
    action();
  }
}

}  // namespace tavrin
