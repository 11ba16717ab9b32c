/*
 * Names the input that `derive` refused, in the order it checks them.
 */
#pragma once

namespace tavrin {

enum class PairingCredentialError {
  invalidPIN,
  invalidNonce,
  invalidPairingID,
};

}  // namespace tavrin
