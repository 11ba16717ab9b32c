#pragma once

#include "diagnostics/ConnectionMetrics.h"
#include "input/BatchRefusal.h"
#include "input/InputAction.h"
#include "input/InputSafetyGate.h"
#include "input/ControlClock.h"
#include "protocol/Bytes.h"
#include "protocol/PairingCredential.h"
#include "protocol/SequenceGate.h"
#include "protocol/SessionAuthenticator.h"

#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace tavrin {

// The receiving side of the control path as one value: the session's key,
// its replay gate and the input safety gate. A batch is all or nothing: it
// works on copies of both gates and writes them back only when every packet
// opened, was new and was valid. Each packet is authenticated before
// anything about it is believed.
struct CommandBatchCheck {
  std::optional<SessionAuthenticator> authenticator;
  SequenceGate sequence;
  InputSafetyGate gate;

  // A new session: a fresh replay gate, the gate's other state untouched.
  void beginSession(const PairingCredential& credential, ByteView nonce);
  void endSession();

  // The actions to post, in order (clamped; `releaseAll` for a disarm), or
  // why the batch was refused. `date` is when the batch arrived and goes to
  // every gate operation; `now` stamps a disarm. `metrics` counts packets
  // of refused batches too.
  std::expected<std::vector<InputAction>, BatchRefusal> check(std::span<const Bytes> packets, ControlTime date,
                                                              ControlTime now, ConnectionMetrics& metrics);
};

}  // namespace tavrin
