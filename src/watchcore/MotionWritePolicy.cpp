/*
 * Two stateless decisions for the sender: whether a packet may be written now, and whether one
 * that may not is worth holding. The caller owns the flags and the queue and passes their present
 * state in.
 */
#include "watchcore/MotionWritePolicy.h"

namespace tavrin {

namespace {

constexpr std::int64_t queueLimit = 2;

}  // namespace

bool MotionWritePolicy::canSend(bool reliable, bool pendingAcknowledgement, bool authenticated, bool authenticating,
                                bool bufferReady) {
  return (authenticated || authenticating) && !pendingAcknowledgement && (reliable || bufferReady);
}

bool MotionWritePolicy::shouldQueueReliable(MouseCommand command, bool pendingAcknowledgement,
                                            std::int64_t queueCount) {
  // With no write outstanding there is nothing to wait for; a count of 2 means the queue is full.
  if (!pendingAcknowledgement || queueCount >= queueLimit) {
    return false;
  }
  switch (command) {
    case MouseCommand::leftClick:
    case MouseCommand::rightClick:
    case MouseCommand::dragStart:
    case MouseCommand::center:
      return true;
    default:
      return false;
  }
}

}  // namespace tavrin
