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
      credentialStore_(std::move(credentialStore)),
      pairingController_(pairingController),
      defaults_(defaults),
      makeBluetooth_(std::move(makeBluetooth)),
      clock_(std::move(clock)) {
  loadSettings();

  // At exit, let go of a held drag before the process ends.
  if (auto* application = QCoreApplication::instance()) {
    terminationObserver_ = connect(application, &QCoreApplication::aboutToQuit, this, [this] { poster_->shutdown(); });
  }

  paired_ = storedCredentialExists();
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

bool MouseReceiver::storedCredentialExists() {
  // A store that cannot be read counts as holding nothing.
  const auto loaded = credentialStore_->load();
  return loaded.has_value() && loaded->has_value();
}

// Read from the store once and kept: every status read by the watch would
// otherwise be a Secret Service round trip on the main thread. A new pairing
// or a reset drops it.
std::optional<PairingCredential> MouseReceiver::pairedCredential() {
  if (!credential_) {
    const auto loaded = credentialStore_->load();
    if (loaded && loaded->has_value()) {
      credential_ = **loaded;
    }
  }
  return credential_;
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
  const auto credential = pairedCredential();
  if (!credential) {
    notePairingRequired();
    return std::nullopt;
  }
  const auto drawn = SecureRandom::bytes<SessionAuthenticator::sessionNonceLength>();
  const Bytes nonce(drawn.begin(), drawn.end());
  startSession(*credential, nonce, central);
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
std::optional<PairingMessage> MouseReceiver::handlePairingMessage(const PairingMessage& message,
                                                                  const QUuid& central) {
  if (pairingOwner_ ? *pairingOwner_ != central : message.type == PairingMessageType::response) {
    return std::nullopt;
  }
  std::expected<PairingMessage, MacPairingControllerError> reply;
  switch (message.type) {
    case PairingMessageType::begin:
      reply = pairingController_.handleBegin(message);
      if (reply) {
        pairingOwner_ = central;
        setStatus(tr("Confirm pairing on Apple Watch"));
      }
      break;
    case PairingMessageType::response:
      reply = pairingController_.handleResponse(message);
      if (reply) {
        completePairing(central);
      }
      break;
    default:
      return std::nullopt;
  }
  if (!reply) {
    reportPairingFailure(reply.error());
    return PairingMessage{PairingMessageType::reject, message.pairingID, {}};
  }
  return *reply;
}

// The new watch's key replaces the old one: a session under the old key
// ends here rather than keep moving the pointer.
void MouseReceiver::completePairing(const QUuid& central) {
  pairingOwner_.reset();
  credential_.reset();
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

void MouseReceiver::resetPairing() {
  if (bleReceiver_) {
    bleReceiver_->resetPairingState();
  }
  if (!pairingController_.resetPairing() || !credentialStore_->remove()) {
    setStatus(tr("Could not reset pairing"));
    return;
  }
  setConnected(false);
  pairingOwner_.reset();
  credential_.reset();
  assign(paired_, false, &MouseReceiver::pairedChanged);
  pairedCentralID_.reset();
  defaults_.remove(pairedCentralDefaultsKey);
  defaults_.sync();
  assign(pairingCode_, QString(), &MouseReceiver::pairingCodeChanged);
  setStatus(tr("Pairing reset. Start pairing on the watch."));
}

}  // namespace tavrin
