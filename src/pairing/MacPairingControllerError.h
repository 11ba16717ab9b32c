#pragma once

namespace tavrin {

// On Linux: why the receiver's pairing controller refused; "Mac" names the receiver's side.
enum class MacPairingControllerError {
  locked,
  invalidBegin,
  invalidResponse,
  credentialStoreFailed,
  // The lockout could not be written: pairing stays closed rather than
  // count failures that a restart would forget.
  lockoutNotSaved,
};

}  // namespace tavrin
