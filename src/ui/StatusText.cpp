#include "ui/StatusText.h"

#include <QCoreApplication>

namespace tavrin {

namespace {

QString text(const char* source) {
  return QCoreApplication::translate("Status", source);
}

}  // namespace

QString statusText(const ReceiverStatus& status, StatusWording wording) {
  using Kind = ReceiverStatus::Kind;
  const bool windows = wording == StatusWording::windows;
  switch (status.kind) {
    case Kind::bluetoothNotStarted:
      return text("Bluetooth not started");
    case Kind::startingBluetooth:
      return text("Starting Bluetooth");
    case Kind::bluetoothPermissionRequired:
      return text("Bluetooth permission required");
    case Kind::bluetoothUnavailable:
      return text("Bluetooth unavailable or off");
    case Kind::serviceError:
      return text("Service error: ") + status.detail;
    case Kind::advertisingError:
      return text("Advertising error: ") + status.detail;
    case Kind::waitingForWatch:
      return text("Waiting for watch");
    case Kind::linkPairedByOwnAgent:
      return text("Bluetooth link paired by Tavrin (no system pairing agent)");
    case Kind::linkPairingRefused:
      return text("Bluetooth pairing refused: no pairing code is shown. Start pairing to pair a watch.");
    case Kind::accessibilityRequired:
      return windows ? text("Input access required") : text("Accessibility required");
    case Kind::escapeWaiting:
      return text("Escape cannot stop control yet: waiting for the display's key events");
    case Kind::escapeUnavailable:
      return text("Escape cannot stop control in this session: use Emergency Stop, or disarm on the watch.");
    case Kind::ready:
      return text("Ready. Start control on your watch.");
    case Kind::controlling:
      return windows ? text("Watch is controlling this computer") : text("Watch is controlling this Mac");
    case Kind::controllingWithoutEscape:
      return text("Watch is controlling this computer. Escape cannot stop it in this session: use Emergency Stop, or "
                  "disarm on the watch.");
    case Kind::watchDisconnected:
      return text("Watch disconnected");
    case Kind::pairingRequired:
      return text("Pairing required");
    case Kind::enterCode:
      return text("Enter this code on Apple Watch");
    case Kind::confirmOnWatch:
      return text("Confirm pairing on Apple Watch");
    case Kind::pairingComplete:
      return text("Pairing complete. Reconnect the watch.");
    case Kind::pairingFailed:
      return text("Pairing failed. Reset pairing to retry.");
    case Kind::pairingNotSaved:
      return text("Pairing not saved: the credential store refused the key (is the keyring locked?). Try again on "
                  "the watch.");
    case Kind::pairingLocked:
      return text("Pairing locked. Reset pairing to retry.");
    case Kind::pairingUnavailable:
      return text("Pairing unavailable: the settings file cannot be written.");
    case Kind::pairingReset:
      return text("Pairing reset. Start pairing on the watch.");
    case Kind::resetFailed:
      return text("Could not reset pairing");
  }
  return {};
}

}  // namespace tavrin
