#pragma once

#include "protocol/PairingCredential.h"
#include "tools/watch/StepLog.h"
#include "tools/watch/WatchLink.h"

#include <chrono>

namespace tavrin::watchtool {

struct ControlOptions {
  enum class Fault { none, dropMidDrag, vanish };
  int pacedMoves = 20;  // relative moves, one per `pace`
  std::chrono::milliseconds pace{25};
  int burstMoves = 0;  // relative moves as fast as the buffer takes them
  bool replay = false;  // send one packet twice
  Fault fault = Fault::none;
};

// The scripted control run: session, arm, relative moves, a circle of aim
// samples through the aim engine, a timed click, a drag, a scroll,
// heartbeats, disarm.
int runControl(WatchLink& link, const PairingCredential& credential, const ControlOptions& options, StepLog& log);

}  // namespace tavrin::watchtool
