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
    // Another program holds every keyboard (detail: their names), so Escape
    // cannot stop control and arming waits. Some held while others still
    // listen is told beside the status (MouseReceiver::heldWhileOthersListen).
    escapeAllKeyboardsHeld,
    ready,
    controlling,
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
