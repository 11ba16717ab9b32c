#include "receiver/CommandMapping.h"
#include "receiver/MouseReceiver.h"

namespace tavrin {

// All or nothing: the batch works on copies of the gates that only a fully
// valid batch writes back, and each packet is authenticated before anything
// about it is believed. The counters count rejected batches too.
bool MouseReceiver::handleCommands(const std::vector<Bytes>& packets, const QUuid& central, WallTime date) {
  ConnectionMetrics& metrics = metrics_;
  auto reject = [&] {
    emit metricsChanged();
    return false;
  };
  if (!centralID_ || *centralID_ != central || !authenticator_) {
    ++metrics.dropped;
    return reject();
  }

  InputSafetyGate gate = inputGate_;
  SequenceGate sequence = sequenceGate_;
  std::vector<InputAction> pending;
  pending.reserve(packets.size());

  for (const Bytes& bytes : packets) {
    const auto packet = authenticator_->open(bytes);
    if (!packet) {
      ++metrics.dropped;
      metrics.recordError("protocol_error");
      return reject();
    }
    ++metrics.received;
    if (!sequence.accept(packet->sessionID, packet->counter)) {
      ++metrics.duplicates;
      return reject();
    }
    const auto mapped = inputAction(*packet);
    if (!mapped) {
      return reject();  // a stamped-only command without its stamp
    }
    switch (packet->command) {
      case MouseCommand::heartbeat:
        gate.noteActivity(date);
        break;
      case MouseCommand::arm:
        gate.setArmed(true, date);
        if (!gate.userArmed) {
          return reject();
        }
        break;
      case MouseCommand::disarm:
        gate.setArmed(false, clock_());
        pending.push_back(**mapped);
        break;
      default:
        if (auto accepted = gate.accept(**mapped, date)) {
          pending.push_back(*accepted);
        }
        break;
    }
  }

  inputGate_ = gate;
  sequenceGate_ = sequence;
  emit metricsChanged();
  postBatch(pending);
  assign(eventCount_, eventCount_ + static_cast<qint64>(pending.size()), &MouseReceiver::eventCountChanged);
  assign(armed_, inputGate_.isArmed(), &MouseReceiver::armedChanged);
  if (!armed_) {
    pointerAdjustment_.reset();
    poster_->reset();
  }
  setStatus(armed_ ? tr("Watch is controlling this Mac") : tr("Ready. Start control on your watch."));
  return true;
}

void MouseReceiver::postBatch(const std::vector<InputAction>& pending) {
  poster_->configure(pointerSensitivity_, verticalSensitivity_, reverseHorizontal_, reverseVertical_);
  for (const InputAction& action : pending) {
    poster_->post(pointerAdjustment_.apply(action, pointerSensitivity_, verticalSensitivity_, reverseHorizontal_,
                                           reverseVertical_));
  }
}

}  // namespace tavrin
