#pragma once

namespace tavrin {

// What the hub needs from the Bluetooth transport it creates in start().
// The transport refers back to the hub, never the other way round beyond
// this.
class BluetoothReceiver {
 public:
  virtual ~BluetoothReceiver() = default;

  // Brings up the radio side; may report its state on the hub at once.
  virtual void start() = 0;

  // Forgets the low-latency central and drops pending pairing replies.
  virtual void resetPairingState() = 0;
};

}  // namespace tavrin
