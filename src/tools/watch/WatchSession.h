#pragma once

#include "protocol/PairingCredential.h"
#include "tools/watch/CommandWriter.h"
#include "tools/watch/StepLog.h"
#include "tools/watch/WatchLink.h"
#include "watchcore/WatchControlState.h"

#include <memory>
#include <utility>

namespace tavrin::watchtool {

// One control session with the receiver: the session nonce read from the
// status characteristic, control armed, the control state's effects carried
// out by the command writer, and the link re-established (with a new
// session) if it drops.
class WatchSession {
 public:
  WatchSession(WatchLink& link, PairingCredential credential, StepLog& log)
      : link_(link), credential_(std::move(credential)), log_(log) {}

  // Reads a nonce, starts the session and arms control.
  bool begin();
  // Re-establishes a dropped link and session; false when that failed.
  bool keepUp();
  // Applies one operation of the control state and carries out its effects.
  template <typename Operation>
  void apply(Operation&& operation) {
    const auto effects = operation(state_);
    writer_->carryOut(state_, effects);
  }
  // Waits until the writer may take another write without response.
  bool waitForBuffer();
  bool settle();
  // Disarms, prints the figures and drops the link; the run's exit status.
  int finish();

  WatchControlState& state() { return state_; }
  CommandWriter& writer() { return *writer_; }
  StepLog& log() { return log_; }
  BluezCentral& central() { return link_.central(); }

 private:
  bool startSession();

  WatchLink& link_;
  PairingCredential credential_;
  StepLog& log_;
  WatchControlState state_;
  std::unique_ptr<CommandWriter> writer_;
  int sessions_ = 0;
};

// The watch's clock: seconds of the monotonic clock.
double watchClock();

}  // namespace tavrin::watchtool
