/*
 * Turns a batch of sealed packets into input actions. Each packet is opened, checked for replay,
 * mapped to an action and then applied to the safety gate, and the first failure ends the batch. A
 * refusal leaves the session state as it was, but the metrics already counted stay.
 */
#include "input/CommandBatchCheck.h"

#include "input/CommandMapping.h"

#include <string>
#include <unordered_set>
#include <utility>

namespace tavrin {

void CommandBatchCheck::beginSession(const PairingCredential& credential, ByteView nonce) {
  authenticator.emplace(credential, nonce);
  // Counters remembered from the previous session must not be held against the new one.
  sequence = SequenceGate{};
}

void CommandBatchCheck::endSession() {
  authenticator.reset();
  sequence = SequenceGate{};
}

std::expected<std::vector<InputAction>, BatchRefusal> CommandBatchCheck::check(std::span<const Bytes> packets,
                                                                               ControlTime date, ControlTime now,
                                                                               ConnectionMetrics& metrics) {
  if (!authenticator) {
    // Counts one drop for the whole batch, however many packets it holds.
    ++metrics.dropped;
    return std::unexpected(BatchRefusal::noSession);
  }
  InputSafetyGate workingGate = gate;
  SequenceGate workingSequence = sequence;
  std::vector<InputAction> pending;
  pending.reserve(packets.size());

  for (const Bytes& bytes : packets) {
    const auto packet = authenticator->open(bytes);
    if (!packet) {
      ++metrics.dropped;
      metrics.recordError("protocol_error");
      return std::unexpected(BatchRefusal::authentication);
    }
    // Counted before the replay check, so a replayed packet adds to both received and duplicates.
    ++metrics.received;
    if (!workingSequence.accept(packet->sessionID, packet->counter)) {
      ++metrics.duplicates;
      return std::unexpected(BatchRefusal::replay);
    }
    const auto mapped = inputAction(*packet);
    if (!mapped) {
      return std::unexpected(BatchRefusal::missingTimestamp);
    }
    switch (packet->command) {
      case MouseCommand::heartbeat:
        workingGate.noteActivity(date);
        break;
      case MouseCommand::arm:
        workingGate.setArmed(true, date);
        // Arming can be declined, so the outcome is read back from the gate.
        if (!workingGate.userArmed) {
          return std::unexpected(BatchRefusal::armRefused);
        }
        break;
      case MouseCommand::disarm:
        workingGate.setArmed(false, now);
        pending.push_back(**mapped);
        break;
      default:
        // An action the gate holds back is left out silently; the batch goes on.
        if (auto accepted = workingGate.accept(**mapped, date)) {
          pending.push_back(*accepted);
        }
        break;
    }
  }

  // Reached only when nothing was refused. With counters 5, 6, 6 the third packet is a replay, and
  // the acceptance of 5 and 6 is discarded with the copies.
  gate = workingGate;
  sequence = std::move(workingSequence);
  return pending;
}

}  // namespace tavrin
