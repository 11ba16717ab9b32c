#pragma once

namespace tavrin {

// The radio's condition as the peripheral layer reports it; the values are
// the ones the transport's status texts are keyed on.
enum class PeripheralManagerState : int {
  unknown = 0,
  resetting = 1,
  unsupported = 2,
  unauthorized = 3,
  poweredOff = 4,
  poweredOn = 5,
};

}  // namespace tavrin
