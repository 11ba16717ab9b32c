#include "receiver/MouseReceiver.h"

#include "pointer/SettingBounds.h"
#include "protocol/SecureRandom.h"

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <utility>

namespace tavrin {

MouseReceiver::MouseReceiver(std::unique_ptr<MouseEventPosting> poster, AccessibilityPermission& permission,
                             std::unique_ptr<MacCredentialStore> credentialStore, UserDefaults& defaults,
                             BluetoothFactory makeBluetooth, Clock clock, QObject* parent)
    : QObject(parent),
      permission_(permission),
      defaults_(defaults),
      makeBluetooth_(std::move(makeBluetooth)),
      clock_(std::move(clock)),
      commandPath_(std::make_shared<CommandPath>(std::move(poster), clock_)),
      pairing_(std::move(credentialStore), defaults) {
  loadSettings();
  // Batches handled on another thread are shown here, in their order.
  commandPath_->setPublish([this](const CommandPath::Outcome& outcome) {
    QMetaObject::invokeMethod(this, [this, outcome] { showOutcome(outcome); }, Qt::QueuedConnection);
  });

  // At exit, let go of a held drag before the process ends.
  if (auto* application = QCoreApplication::instance()) {
    terminationObserver_ =
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { commandPath_->poster().shutdown(); });
  }

  connect(&pairing_, &MacPairingController::codeChanged, this, &MouseReceiver::pairingCodeChanged);
  connect(&pairing_, &MacPairingController::pairedChanged, this, &MouseReceiver::pairedChanged);
  connect(&pairing_, &MacPairingController::news, this, &MouseReceiver::pairingNews);
  // Replies still queued for the watch belong to the pairing being reset.
  connect(&pairing_, &MacPairingController::resetStarting, this, [this] {
    if (bleReceiver_) {
      bleReceiver_->resetPairingState();
    }
  });

  accessibilityGranted_ = permission_.isGranted();
  withCommands([this](CommandPath::State& path) {
    path.commands.gate.setAccessibilityGranted(accessibilityGranted_ && escapeStop_ != EscapeStop::waiting);
  });
  // The hub is the context: the connection ends with it.
  connect(&permission_, &AccessibilityPermission::isGrantedChanged, this,
          [this] { setAccessibilityGranted(permission_.isGranted()); });

  // Ticks only while control could lapse: an idle receiver wakes for nothing.
  expireTimer_.setInterval(1000);
  connect(&expireTimer_, &QTimer::timeout, this, &MouseReceiver::expireInactiveControl);
  permission_.startMonitoring(accessibilityGranted_ ? trustCheckWhileIdle : trustCheckWhileItMatters);
}

MouseReceiver::~MouseReceiver() {
  // The thread that serves Bluetooth may still hold the path until the
  // transport is gone: from here on it is refused.
  commandPath_->setPublish({});
  QObject::disconnect(terminationObserver_);
  expireTimer_.stop();
}

void MouseReceiver::loadSettings() {
  pointerSensitivity_ = defaults_.doubleValue(pointerSensitivityKey, defaultPointerSensitivity);
  verticalSensitivity_ = defaults_.doubleValue(verticalSensitivityKey, defaultVerticalSensitivity);
  reverseHorizontal_ = defaults_.boolValue(reverseHorizontalKey);
  reverseVertical_ = defaults_.boolValue(reverseVerticalKey);
  withCommands([this](CommandPath::State& path) { path.settings = commandSettings(); });
}

CommandPath::Settings MouseReceiver::commandSettings() const {
  return {pointerSensitivity_, verticalSensitivity_, reverseHorizontal_, reverseVertical_};
}

bool MouseReceiver::armed() const {
  return withCommands([](const CommandPath::State& path) { return path.commands.gate.isArmed(); });
}

std::optional<QUuid> MouseReceiver::centralID() const {
  return withCommands([](const CommandPath::State& path) { return path.central; });
}

PointerAdjustment MouseReceiver::pointerAdjustment() const {
  return withCommands([](const CommandPath::State& path) { return path.adjustment; });
}

// Each assignment is stored as given and drops the carried remainders, so a
// fraction of the old scale never leaks into the new one.
template <class T>
void MouseReceiver::assignSetting(T& field, T value, void (MouseReceiver::*changed)(), const char* key) {
  assign(field, value, changed);
  defaults_.setValue(key, value);
  withCommands([this](CommandPath::State& path) {
    path.settings = commandSettings();
    path.adjustment.reset();
  });
}

void MouseReceiver::setPointerSensitivity(double value) {
  assignSetting(pointerSensitivity_, value, &MouseReceiver::pointerSensitivityChanged, pointerSensitivityKey);
}

void MouseReceiver::setVerticalSensitivity(double value) {
  assignSetting(verticalSensitivity_, value, &MouseReceiver::verticalSensitivityChanged, verticalSensitivityKey);
}

void MouseReceiver::setReverseHorizontal(bool value) {
  assignSetting(reverseHorizontal_, value, &MouseReceiver::reverseHorizontalChanged, reverseHorizontalKey);
}

void MouseReceiver::setReverseVertical(bool value) {
  assignSetting(reverseVertical_, value, &MouseReceiver::reverseVerticalChanged, reverseVerticalKey);
}

void MouseReceiver::start() {
  if (bleReceiver_) {
    return;
  }
  bleReceiver_ = makeBluetooth_(*this);
  setStatus(ReceiverStatus::Kind::startingBluetooth);
  bleReceiver_->start();
}

void MouseReceiver::setBluetoothReady(bool ready) {
  assign(bluetoothReady_, ready, &MouseReceiver::bluetoothReadyChanged);
}

namespace {

// States that pass by themselves: their status must not outlive them.
bool namesPassingState(ReceiverStatus::Kind kind) {
  return kind == ReceiverStatus::Kind::accessibilityRequired || kind == ReceiverStatus::Kind::escapeWaiting ||
         kind == ReceiverStatus::Kind::escapeAllKeyboardsHeld;
}

}  // namespace

void MouseReceiver::setStatus(ReceiverStatus::Kind kind, const QString& detail) {
  if (!namesPassingState(kind)) {
    lastLastingStatus_ = ReceiverStatus{kind, detail};
  }
  assign(status_, ReceiverStatus{kind, detail}, &MouseReceiver::statusChanged);
}

// When the state a status names has passed, the status goes back to what
// was said before it, brought up to date where that was the session's own.
void MouseReceiver::giveWayIfPassed() {
  using Kind = ReceiverStatus::Kind;
  const bool waitShown = status_.kind == Kind::escapeWaiting || status_.kind == Kind::escapeAllKeyboardsHeld;
  const bool passed = (status_.kind == Kind::accessibilityRequired && accessibilityGranted_) ||
                      (waitShown && (escapeStop_ != EscapeStop::waiting || !accessibilityGranted_));
  if (!passed) {
    return;
  }
  if (!accessibilityGranted_) {
    return setStatus(Kind::accessibilityRequired);
  }
  if (escapeStop_ == EscapeStop::waiting) {
    return showEscapeWaiting();
  }
  switch (lastLastingStatus_.kind) {
    case Kind::ready:
    case Kind::controlling:
      return showSessionStatus();
    default:
      return setStatus(lastLastingStatus_.kind, lastLastingStatus_.detail);
  }
}

// Every change of the gate ends here, so `armed` always mirrors it and a
// disarmed poster holds nothing.
void MouseReceiver::refreshArmed(Remainders remainders) {
  showArmed(commandPath_->settle(remainders));
}

void MouseReceiver::showArmed(const CommandPath::Armed& armed) {
  assign(armed_, armed.armed, &MouseReceiver::armedChanged);
  if (armed.mayLapse != expireTimer_.isActive()) {
    armed.mayLapse ? expireTimer_.start() : expireTimer_.stop();
  }
  // Lost trust must end control within a second, and a grant should show
  // at once; an idle receiver that holds it looks less often.
  permission_.startMonitoring(armed_ || !accessibilityGranted_ ? trustCheckWhileItMatters : trustCheckWhileIdle);
}

void MouseReceiver::setConnected(bool connected) {
  assign(sessionConnected_, connected, &MouseReceiver::sessionConnectedChanged);
  withCommands([connected](CommandPath::State& path) {
    path.commands.gate.setConnected(connected);
    if (!connected) {
      path.commands.endSession();
      path.central.reset();
    }
  });
  refreshArmed();
}

void MouseReceiver::setArmed(bool armed, ControlTime at) {
  withCommands([&](CommandPath::State& path) { path.commands.gate.setArmed(armed, at); });
  refreshArmed();
}

void MouseReceiver::setAccessibilityGranted(bool granted) {
  assign(accessibilityGranted_, granted, &MouseReceiver::accessibilityGrantedChanged);
  withCommands([&](CommandPath::State& path) {
    path.commands.gate.setAccessibilityGranted(granted && escapeStop_ != EscapeStop::waiting);
  });
  refreshArmed();
  if (!granted) {
    setStatus(ReceiverStatus::Kind::accessibilityRequired);
  }
  giveWayIfPassed();
}

// Control that Escape could not stop is not offered: while the display is
// there but its key events are not, or another program holds every
// keyboard, arming is refused (and control in progress ends) with the
// reason on screen. A session that has no global keys at all (Wayland
// without readable keyboards) still offers control, saying plainly how to
// stop it instead; so does one where only some keyboards are held, since
// Escape on the others still stops it.
void MouseReceiver::setEscapeStop(EscapeStop stop) {
  assign(escapeStop_, stop, &MouseReceiver::escapeStopChanged);
  withCommands([&](CommandPath::State& path) {
    path.commands.gate.setAccessibilityGranted(accessibilityGranted_ && stop != EscapeStop::waiting);
  });
  refreshArmed();
  if (stop == EscapeStop::waiting && accessibilityGranted_) {
    showEscapeWaiting();
  }
  giveWayIfPassed();
}

void MouseReceiver::showEscapeWaiting() {
  setStatus(heldKeyboards_.isEmpty() ? ReceiverStatus::Kind::escapeWaiting
                                     : ReceiverStatus::Kind::escapeAllKeyboardsHeld,
            heldKeyboards_);
}

// The wait for the keys names them; otherwise they are told beside the
// status, which stays.
void MouseReceiver::setHeldKeyboards(const QStringList& names) {
  heldKeyboards_ = names.join(QStringLiteral(", "));
  const bool waitShown = status_.kind == ReceiverStatus::Kind::escapeWaiting ||
                         status_.kind == ReceiverStatus::Kind::escapeAllKeyboardsHeld;
  if (waitShown && escapeStop_ == EscapeStop::waiting) {
    showEscapeWaiting();
  }
  emit escapeStopChanged();
}

ReceiverStatus::Kind MouseReceiver::sessionStatus() const {
  return armed_ ? ReceiverStatus::Kind::controlling : ReceiverStatus::Kind::ready;
}

void MouseReceiver::showSessionStatus() {
  setStatus(sessionStatus());
}

void MouseReceiver::expireInactiveControl() {
  withCommands([this](CommandPath::State& path) { path.commands.gate.expire(clock_()); });
  // The tick leaves the sub-pixel remainders to the arm, disarm and
  // settings paths, which clear them.
  refreshArmed(Remainders::keep);
}

// The batch check decides all or nothing and the path posts; the hub keeps
// the observable state.
bool MouseReceiver::handleCommands(const std::vector<Bytes>& packets, const QUuid& central, ControlTime date) {
  const CommandPath::Outcome outcome = commandPath_->handle(packets, central, date);
  showOutcome(outcome);
  return outcome.accepted;
}

void MouseReceiver::showOutcome(const CommandPath::Outcome& outcome) {
  metrics_.add(outcome.counted);
  emit metricsChanged();
  if (!outcome.accepted) {
    return;
  }
  assign(eventCount_, eventCount_ + static_cast<qint64>(outcome.actions), &MouseReceiver::eventCountChanged);
  // The path left the poster as the gate wants it; only the showing is left.
  showArmed(withCommands([](const CommandPath::State& path) { return CommandPath::Armed::of(path.commands.gate); }));
  showSessionStatus();
}

std::optional<Bytes> MouseReceiver::sessionNonce(const QUuid& central) {
  const auto credential = pairing_.sessionCredential(central);
  if (!credential) {
    // While the store has not answered the status is left: the watch reads
    // again, and it may well be paired.
    if (credential.error() == MacPairingController::NoCredential::notPaired) {
      notePairingRequired();
    }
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
  if (pairing_.code().isEmpty()) {
    setStatus(ReceiverStatus::Kind::pairingRequired);
  }
}

void MouseReceiver::startSession(const PairingCredential& credential, ByteView nonce, const QUuid& central) {
  if (nonce.size() != SessionAuthenticator::sessionNonceLength) {
    return;
  }
  setConnected(false);
  withCommands([&](CommandPath::State& path) {
    path.commands.beginSession(credential, nonce);
    path.central = central;
    path.commands.gate.setConnected(true);
  });
  assign(sessionConnected_, true, &MouseReceiver::sessionConnectedChanged);
  showSessionStatus();
}

void MouseReceiver::disconnect(const QUuid& central) {
  if (centralID() != central) {
    return;
  }
  setConnected(false);
  setStatus(ReceiverStatus::Kind::watchDisconnected);
}

void MouseReceiver::noteLinkPairedByOwnAgent() {
  setStatus(ReceiverStatus::Kind::linkPairedByOwnAgent);
}

// While a code is on screen a refused stranger must not replace it: the
// user is typing that code on the watch.
void MouseReceiver::noteLinkPairingRefusedByOwnAgent() {
  if (pairing_.code().isEmpty()) {
    setStatus(ReceiverStatus::Kind::linkPairingRefused);
  }
}

bool MouseReceiver::handlePairingMessage(const PairingMessage& message, const QUuid& central, PairingReply reply) {
  return pairing_.handleMessage(message, central, std::move(reply));
}

void MouseReceiver::startPairing() {
  pairing_.startPairing();
}

// Control ends at once, before the store is asked: a store that refuses
// or hangs must not leave the watch moving the pointer.
void MouseReceiver::resetPairing() {
  setConnected(false);
  pairing_.resetPairing();
}

// The diagnostics tell a refused code from a store that would not save.
void MouseReceiver::countPairingError(const char* code) {
  metrics_.recordError(code);
  emit metricsChanged();
}

// A new watch's key replaces the old one, and a reset drops it: a session
// under the old key ends here rather than keep moving the pointer.
void MouseReceiver::pairingNews(PairingNews news) {
  switch (news) {
    case PairingNews::codeShown:
      return setStatus(ReceiverStatus::Kind::enterCode);
    case PairingNews::locked:
      return setStatus(ReceiverStatus::Kind::pairingLocked);
    case PairingNews::settingsUnwritable:
      return setStatus(ReceiverStatus::Kind::pairingUnavailable);
    case PairingNews::confirmOnWatch:
      return setStatus(ReceiverStatus::Kind::confirmOnWatch);
    case PairingNews::wrongCode:
      countPairingError("pairing_rejected");
      return setStatus(ReceiverStatus::Kind::wrongCode, QString::number(pairing_.attemptsLeft()));
    case PairingNews::failed:
      countPairingError("pairing_rejected");
      return setStatus(ReceiverStatus::Kind::pairingFailed);
    case PairingNews::notSaved:
      countPairingError("pairing_not_saved");
      return setStatus(ReceiverStatus::Kind::pairingNotSaved);
    case PairingNews::completed:
      setConnected(false);
      return setStatus(ReceiverStatus::Kind::pairingComplete);
    case PairingNews::reset:
      setConnected(false);
      return setStatus(ReceiverStatus::Kind::pairingReset);
    case PairingNews::resetRefused:
      return setStatus(ReceiverStatus::Kind::resetFailed);
  }
}

}  // namespace tavrin
