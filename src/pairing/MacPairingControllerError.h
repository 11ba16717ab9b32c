#pragma once

namespace tavrin {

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
