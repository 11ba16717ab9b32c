/*
 * Drives the setup pages from two values kept in the user defaults, the step and the completed
 * flag, together with the hub's live readiness. Changes to either go through setStep() or
 * setCompleted(), which store the value, may ask for the accessibility permission and then emit
 * changed(). appear() and disappear() mark the time the flow is on screen; only then can a lost
 * permission or a late Bluetooth report move the step.
 */
#include "ui/SetupFlow.h"

#include "receiver/MouseReceiver.h"
#include "ui/StatusText.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace tavrin {

SetupFlow::SetupFlow(MouseReceiver& receiver, UserDefaults& defaults, QObject* parent)
    : QObject(parent), receiver_(receiver), defaults_(defaults) {
  connect(&receiver_, &MouseReceiver::bluetoothReadyChanged, this, &SetupFlow::bluetoothReported);
  // These signals only refresh what the views read. Bluetooth and trust have slots of their own
  // because they may also move the step.
  for (auto signal : {&MouseReceiver::sessionConnectedChanged,
                      &MouseReceiver::eventCountChanged, &MouseReceiver::statusChanged,
                      &MouseReceiver::escapeStopChanged}) {
    connect(&receiver_, signal, this, &SetupFlow::changed);
  }
  connect(&receiver_, &MouseReceiver::accessibilityGrantedChanged, this, &SetupFlow::trustChanged);
  connect(&receiver_.permission(), &AccessibilityPermission::denialReasonChanged, this, &SetupFlow::changed);
}

QString SetupFlow::statusText() const {
  return tavrin::statusText(receiver_.status());
}

QString SetupFlow::escapeText() const {
  return escapeStopText(receiver_.escapeUnavailable(), receiver_.heldWhileOthersListen());
}

QString SetupFlow::denialReason() const {
  return receiver_.permission().denialReason();
}

// Returned without clamping, so callers must cope with a negative or very large step.
std::int64_t SetupFlow::storedStep() const {
  // A value that is not a whole number counts as nothing stored.
  bool ok = false;
  const qlonglong value = defaults_.value(setupStepKey).toLongLong(&ok);
  return ok ? value : 0;
}

int SetupFlow::step() const {
  // A stored -3 gives 0, and 5000000000 gives the largest int instead of a value changed by
  // narrowing.
  const std::int64_t value = storedStep();
  // Shown to the sidebar only; any value beyond the last step is the last page.
  return value < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

bool SetupFlow::setupCompleted() const {
  return defaults_.boolValue(setupCompletedKey);
}

QString SetupFlow::pageName() const {
  switch (page()) {
    case SetupRules::Page::welcome:
      return QStringLiteral("welcome");
    case SetupRules::Page::permissions:
      return QStringLiteral("permissions");
    case SetupRules::Page::pairing:
      return QStringLiteral("pairing");
    case SetupRules::Page::tryOut:
      return QStringLiteral("try");
    // Leaves the switch for the final return, which also serves a value outside the enum.
    case SetupRules::Page::ready:
      break;
  }
  return QStringLiteral("ready");
}

QString SetupFlow::primaryTitle() const {
  switch (SetupRules::primaryTitle(storedStep())) {
    case SetupRules::PrimaryTitle::startSetup:
      return tr("Start setup");
    case SetupRules::PrimaryTitle::finishSetup:
      return tr("It works. Finish setup");
    case SetupRules::PrimaryTitle::next:
      break;
  }
  return tr("Continue");
}

SetupRules::Readiness SetupFlow::readiness() const {
  // Filled by position, so the order must follow Readiness.
  return {receiver_.bluetoothReady(), receiver_.accessibilityGranted(), receiver_.sessionConnected(),
          receiver_.eventCount()};
}

void SetupFlow::appear() {
  shown_ = true;
  // The starting point for trustChanged(), which needs an earlier "granted" to see a loss.
  lastTrust_ = receiver_.accessibilityGranted();
  SetupRules::Readiness state = readiness();
  if (!bluetoothHeard_) {
    // A relaunch on "Pair your watch" stays there unless Bluetooth then
    // turns out to be off.
    state.bluetoothReady = true;
    clampWhenBluetoothReports_ = true;
  }
  setStep(SetupRules::clampedStep(storedStep(), state));
}

void SetupFlow::bluetoothReported() {
  bluetoothHeard_ = true;
  // If the first report comes while the flow is hidden, the flag stays set and the step is left
  // alone. The next appear() then clamps with the real readiness, since bluetoothHeard_ is already
  // true.
  if (clampWhenBluetoothReports_ && shown_) {
    clampWhenBluetoothReports_ = false;
    setStep(SetupRules::clampedStep(storedStep(), readiness()));
    // setStep() has already emitted changed().
    return;
  }
  emit changed();
}

void SetupFlow::disappear() {
  shown_ = false;
}

void SetupFlow::trustChanged() {
  const bool granted = receiver_.accessibilityGranted();
  // Only a fall from granted to not granted counts, so a repeated "not granted" does not send the
  // user back again. While hidden, the new value is recorded but the step stays.
  const bool lost = shown_ && lastTrust_ && !granted;
  lastTrust_ = granted;
  if (lost) {
    setCompleted(false);
    setStep(1);
  }
  emit changed();
}

void SetupFlow::selectRow(int row) {
  if (!rowEnabled(row)) return;
  setStep(row);
  // Going back to a row reopens a setup that was already finished.
  setCompleted(false);
}

void SetupFlow::back() {
  if (!backVisible()) return;
  setStep(storedStep() - 1);
}

void SetupFlow::advance() {
  if (!primaryVisible() || !primaryEnabled()) return;
  if (storedStep() == SetupRules::tryStep) {
    // The stored step stays at tryStep; the flag alone marks the end.
    setCompleted(true);
  } else {
    setStep(storedStep() + 1);
  }
}

void SetupFlow::pairAnother() {
  setCompleted(false);
  setStep(2);
}

void SetupFlow::checkBluetooth() {
  receiver_.start();
}

void SetupFlow::grantAccess() {
  receiver_.permission().request();
}

void SetupFlow::showPairingCode() {
  receiver_.startPairing();
}

void SetupFlow::confirmReset() {
  // A new attempt starts at once, with a fresh code.
  receiver_.resetPairing();
  receiver_.startPairing();
}

void SetupFlow::emergencyStop() {
  receiver_.setArmed(false, std::chrono::steady_clock::now());
}

void SetupFlow::setStep(std::int64_t step) {
  defaults_.setValue(setupStepKey, static_cast<qlonglong>(step));
  // Comes after the store, so the page tested is the one just arrived at.
  askOnArrival();
  emit changed();
}

void SetupFlow::askOnArrival() {
  if (askedOnArrival_ || !shown_ || page() != SetupRules::Page::permissions || receiver_.accessibilityGranted()) return;
  // Set before the request, so a trust change reported from inside request() cannot lead to a
  // second one.
  askedOnArrival_ = true;
  receiver_.permission().request();
}

void SetupFlow::setCompleted(bool completed) {
  defaults_.setValue(setupCompletedKey, completed);
  askOnArrival();
  emit changed();
}

}  // namespace tavrin
