#pragma once

namespace tavrin {

enum class MacPairingControllerError {
  locked,
  invalidBegin,
  invalidResponse,
  credentialStoreFailed,
};

}  // namespace tavrin
