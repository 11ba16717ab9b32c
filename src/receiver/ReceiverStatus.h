#pragma once

#include <QString>

namespace tavrin {

// What the hub last had to tell the user: what happened, and for a
// Bluetooth error the error's own text. Each front end words it
// (ui/StatusText).
struct ReceiverStatus {
  enum class Kind {
    bluetoothNotStarted,
    startingBluetooth,
    bluetoothPermissionRequired,
    bluetoothUnavailable,
    serviceError,      // detail: the error
    advertisingError,  // detail: the error
    waitingForWatch,
    linkPairedByOwnAgent,
    linkPairingRefused,
    accessibilityRequired,
    escapeWaiting,      // the display is there, its key events are not yet
    // Another program holds keyboards (detail: their names), so Escape on
    // them cannot stop control: the other keyboards still can; or there is
    // none, and arming waits.
    escapeKeyboardHeld,
    escapeAllKeyboardsHeld,
    ready,
    controlling,
    controllingWithHeldKeyboard,  // detail: the held keyboards
    watchDisconnected,
    pairingRequired,
    enterCode,
    confirmOnWatch,
    pairingComplete,
    wrongCode,  // detail: the attempts left
    pairingFailed,
    pairingNotSaved,  // the right code, but the credential store would not keep it
    pairingLocked,
    pairingUnavailable,
    pairingReset,
    resetFailed,
  };

  Kind kind = Kind::bluetoothNotStarted;
  QString detail;

  friend bool operator==(const ReceiverStatus&, const ReceiverStatus&) = default;
};

}  // namespace tavrin
