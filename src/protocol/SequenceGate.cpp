/*
 * Lets a number pass only if it is newer than the last accepted one. A new session ID retires the
 * old one and restarts the count.
 */
#include "protocol/SequenceGate.h"

namespace tavrin {

bool SequenceGate::accept(std::uint32_t sessionID, std::uint32_t counter) {
  if (sessionID == 0 || retiredSessionIDs.contains(sessionID)) {
    return false;
  }
  if (currentSessionID && *currentSessionID != sessionID) {
    retiredSessionIDs.insert(*currentSessionID);
    lastCounter.reset();
  }
  // The switch above stands even if the counter below is refused.
  currentSessionID = sessionID;
  if (lastCounter && *lastCounter >= counter) {
    return false;
  }
  lastCounter = counter;
  return true;
}

bool SequenceGate::accept(std::uint16_t value) {
  if (last) {
    // The signed cast turns the wrapped difference into a distance: from 65535 to 2 it is 3 and
    // passes, while a repeat gives 0.
    const auto ahead = static_cast<std::int16_t>(static_cast<std::uint16_t>(value - *last));
    if (ahead <= 0) {
      return false;
    }
  }
  last = value;
  return true;
}

void SequenceGate::reset() {
  *this = SequenceGate{};
}

}  // namespace tavrin
