#pragma once

#include "protocol/PairingCredential.h"
#include "protocol/PairingMessage.h"

#include <expected>
#include <optional>
#include <string>

namespace tavrin::test {

// The watch's side of pairing, as the watch app does it: its own nonce,
// the same derivation, and every message through the 22-byte wire form.
struct PairingWatch {
  Bytes nonce = Bytes(PairingMessage::nonceLength, 0x5a);
  PairingCredential credential;

  static PairingMessage overTheAir(const PairingMessage& message) { return *PairingMessage::decode(*message.data()); }

  PairingMessage begin() const { return overTheAir({PairingMessageType::begin, 0, nonce}); }

  PairingMessage respond(const std::string& code, const PairingMessage& challenge) {
    credential = *PairingCredential::derive(code, nonce, challenge.payload, challenge.pairingID);
    const auto confirmation = credential.confirmationCode(nonce, challenge.payload);
    return overTheAir({PairingMessageType::response, challenge.pairingID, Bytes(confirmation.begin(), confirmation.end())});
  }
};

}  // namespace tavrin::test
