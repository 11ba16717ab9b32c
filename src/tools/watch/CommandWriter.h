#pragma once

#include "platform/bluezcentral/BluezCentral.h"
#include "tools/watch/StepLog.h"
#include "watchcore/WatchControlState.h"

#include <chrono>
#include <deque>
#include <utility>
#include <vector>

namespace tavrin::watchtool {

// Carries out the control state's effects on the command characteristic as
// the write policy says: reliable commands are writes with response, one at
// a time, a click or drag start waiting in a short queue behind the one
// outstanding; unreliable ones are writes without response, dropped while
// bluetoothd has not taken the previous few (the transmit buffer is full).
class CommandWriter {
 public:
  // Unanswered writes without response that still count as a free buffer.
  static constexpr int bufferSlots = 4;

  CommandWriter(BluezCentral& central, QString command, StepLog& log)
      : central_(central), command_(std::move(command)), log_(log) {}

  void carryOut(const WatchControlState& state, const WatchControlState::Effects& effects);
  // Sends the exact bytes again (a replayed packet).
  void resend(const Bytes& sealed);
  // Waits until nothing is queued or unanswered.
  bool settle(std::chrono::milliseconds timeout);

  bool motionRunning() const { return motion_; }
  bool linkDropped() const { return linkDropped_; }
  int failures() const { return failures_; }
  int dropped() const { return dropped_; }
  int written() const { return written_; }
  const Bytes& lastSealed() const { return lastSealed_; }
  // Round trips of the D-Bus WriteValue calls, in microseconds.
  const std::vector<double>& commandRoundTrips() const { return commandTrips_; }
  const std::vector<double>& requestRoundTrips() const { return requestTrips_; }

 private:
  struct Queued {
    Bytes sealed;
    MousePacket packet;
  };
  void send(const WatchControlState& state, const effect::Send& send);
  void write(const Bytes& sealed, const MousePacket& packet, bool reliable);
  void writeNextQueued();

  BluezCentral& central_;
  QString command_;
  StepLog& log_;
  bool pendingAcknowledgement_ = false;
  std::deque<Queued> queue_;
  bool motion_ = false;
  bool linkDropped_ = false;
  int failures_ = 0;
  int dropped_ = 0;
  int written_ = 0;
  Bytes lastSealed_;
  std::vector<double> commandTrips_;
  std::vector<double> requestTrips_;
};

}  // namespace tavrin::watchtool
