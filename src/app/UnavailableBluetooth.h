#pragma once

#include "receiver/BluetoothReceiver.h"
#include "receiver/MouseReceiver.h"

namespace tavrin {

// The radio side of a receiver built without a Bluetooth transport: it says
// so in the status and the rest of the receiver keeps running.
class UnavailableBluetooth final : public BluetoothReceiver {
 public:
  explicit UnavailableBluetooth(MouseReceiver& hub) : hub_(hub) {}

  void start() override {
    hub_.setBluetoothReady(false);
    hub_.setStatus(QObject::tr("Bluetooth unavailable or off"));
  }

  void resetPairingState() override {}

 private:
  MouseReceiver& hub_;
};

}  // namespace tavrin
