#pragma once

#include "receiver/BluetoothReceiver.h"

namespace tavrin::test {

// The Bluetooth side of a hub under test that has no radio at all.
class NoBluetooth final : public BluetoothReceiver {
 public:
  void start() override {}
  void resetPairingState() override {}
};

}  // namespace tavrin::test
