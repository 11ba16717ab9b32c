/*
 * Turns a receiver status into one translated sentence and, separately, words where Escape fails
 * to stop control. Neither function keeps state: the result depends on the arguments and on the
 * translators installed at the moment of the call, so a text fetched before a language change
 * stays in the old language until it is asked for again. Lookup uses the "Status" context with the
 * English sentence as key, so rewording a literal here detaches it from its translation until the
 * translation files follow.
 */
#include "ui/StatusText.h"

#include <QCoreApplication>

namespace tavrin {

// The kind picks the sentence; the detail is read only where a case needs an error text, a
// keyboard or a number. Each text stays a literal inside its own translate call because lupdate
// collects strings from the source and cannot follow a variable.
QString statusText(const ReceiverStatus& status, StatusWording wording) {
  using Kind = ReceiverStatus::Kind;
  // Means the program's own windows, not the operating system.
  const bool windows = wording == StatusWording::windows;
  switch (status.kind) {
    case Kind::bluetoothNotStarted:
      return QCoreApplication::translate("Status", "Bluetooth not started");
    case Kind::startingBluetooth:
      return QCoreApplication::translate("Status", "Starting Bluetooth");
    case Kind::bluetoothPermissionRequired:
      // This text, "Bluetooth unavailable or off" and "Waiting for watch" also stand in
      // transportStatuses in Translations.cpp; the same context and text share one translation, so
      // reword both places together.
      return QCoreApplication::translate("Status", "Bluetooth permission required");
    case Kind::bluetoothUnavailable:
      return QCoreApplication::translate("Status", "Bluetooth unavailable or off");
    case Kind::serviceError:
      // The detail is appended untranslated, and the space after the colon belongs to the lookup
      // key.
      return QCoreApplication::translate("Status", "Service error: ") + status.detail;
    case Kind::advertisingError:
      return QCoreApplication::translate("Status", "Advertising error: ") + status.detail;
    case Kind::waitingForWatch:
      return QCoreApplication::translate("Status", "Waiting for watch");
    case Kind::linkPairedByOwnAgent:
      return QCoreApplication::translate("Status", "Bluetooth link paired by Tavrin (no system pairing agent)");
    case Kind::linkPairingRefused:
      return QCoreApplication::translate("Status", "Bluetooth pairing refused: no pairing code is shown. Start pairing to pair a watch.");
    case Kind::accessibilityRequired:
      return windows ? QCoreApplication::translate("Status", "Input access required") : QCoreApplication::translate("Status", "Accessibility required");
    case Kind::escapeWaiting:
      return QCoreApplication::translate("Status", "Escape cannot stop control yet: waiting for the display's key events");
    case Kind::escapeAllKeyboardsHeld:
      return QCoreApplication::translate("Status", "Escape cannot stop control: another program holds the keyboard “%1”. "
                  "Control waits until it lets go.").arg(status.detail);
    case Kind::ready:
      return QCoreApplication::translate("Status", "Ready. Start control on your watch.");
    case Kind::controlling:
      return QCoreApplication::translate("Status", "Watch is controlling this computer");
    case Kind::watchDisconnected:
      return QCoreApplication::translate("Status", "Watch disconnected");
    case Kind::pairingRequired:
      return QCoreApplication::translate("Status", "Pairing required");
    case Kind::enterCode:
      return QCoreApplication::translate("Status", "Enter this code on Apple Watch");
    case Kind::confirmOnWatch:
      return QCoreApplication::translate("Status", "Confirm pairing on Apple Watch");
    case Kind::pairingComplete:
      return QCoreApplication::translate("Status", "Pairing complete. Reconnect the watch.");
    case Kind::wrongCode:
      // The detail carries the count as text: "2" becomes n = 2, which replaces %n and selects the
      // plural form. Without a loaded translation "attempt(s)" stays as written. toInt() gives 0
      // for an empty or non-numeric detail.
      return QCoreApplication::translate("Status", "Wrong code. %n attempt(s) left: enter the code on the watch again.", nullptr,
                                         status.detail.toInt());
    case Kind::pairingFailed:
      return QCoreApplication::translate("Status", "Pairing failed. Reset pairing to retry.");
    case Kind::pairingNotSaved:
      return QCoreApplication::translate("Status", "Pairing not saved: the credential store refused the key (is the keyring locked?). Try again on "
                  "the watch.");
    case Kind::pairingLocked:
      return QCoreApplication::translate("Status", "Pairing locked. Reset pairing to retry.");
    case Kind::pairingUnavailable:
      return QCoreApplication::translate("Status", "Pairing unavailable: the settings file cannot be written.");
    case Kind::pairingReset:
      return QCoreApplication::translate("Status", "Pairing reset. Start pairing on the watch.");
    case Kind::resetFailed:
      return QCoreApplication::translate("Status", "Could not reset pairing");
  }
  // Reached only by a value outside the enumerators above. Leaving out a default case lets the
  // compiler warn when a new kind has no sentence.
  return {};
}

QString escapeStopText(bool unavailable, const QString& heldKeyboards, StatusWording wording) {
  // Checked first, so held keyboards are not mentioned when Escape works nowhere in the session.
  if (unavailable) {
    return wording == StatusWording::windows
               ? QCoreApplication::translate("Status", "Escape cannot stop control in this session: use Emergency Stop, or disarm on the watch.")
               : QCoreApplication::translate("Status", "Escape cannot stop control in this session: use the stop command, or disarm on the watch.");
  }
  // An empty result tells the caller there is nothing to show.
  if (heldKeyboards.isEmpty()) return {};
  return QCoreApplication::translate("Status", "Escape on “%1” cannot stop control: another program holds that keyboard. "
              "Escape on another keyboard still can; or use Emergency Stop, or disarm on the watch.").arg(heldKeyboards);
}

}  // namespace tavrin
