#pragma once

#include "protocol/MouseCommand.h"

#include <cstdint>

namespace tavrin {

// When the sender may write a command packet, and which reliable commands
// wait behind an unacknowledged write.
struct MotionWritePolicy {
  // Nothing is written while an acknowledged write is outstanding; reliable
  // writes do not wait for the transmit buffer, unreliable ones do.
  static bool canSend(bool reliable, bool pendingAcknowledgement, bool authenticated, bool authenticating,
                      bool bufferReady);

  // Only clicks, drag starts and recentring are worth a short wait (at
  // most two queued); a stale drag end or arming change is not.
  static bool shouldQueueReliable(MouseCommand command, bool pendingAcknowledgement, std::int64_t queueCount);
};

}  // namespace tavrin
