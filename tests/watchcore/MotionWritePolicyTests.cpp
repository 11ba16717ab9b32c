/*
 * Pins down two stateless decisions about writes: whether a packet may go out now, and whether a
 * command may wait in the reliable queue. Sending needs a session that is authenticated or
 * authenticating and no outstanding acknowledgement; unreliable writes also need a ready buffer.
 */
#include "watchcore/MotionWritePolicy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {
namespace {

TEST(MotionWritePolicyTests, canSend_table) {
  struct Case {
    bool reliable;
    bool pending;
    bool authenticated;
    bool authenticating;
    bool bufferReady;
    bool result;
  };
  const Case cases[] = {
      {true, false, true, false, false, true},    // reliable writes do not wait for the buffer
      {false, false, true, false, false, false},  // unreliable ones do
      {false, false, true, false, true, true},
      {false, false, false, true, true, true},  // while authenticating
      {true, true, true, false, true, false},   // an acknowledgement is outstanding
      {false, true, true, true, true, false},
      {true, false, true, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MotionWritePolicy::canSend(c.reliable, c.pending, c.authenticated, c.authenticating, c.bufferReady),
              c.result)
        << c.reliable << c.pending << c.authenticated << c.authenticating << c.bufferReady;
  }
}

TEST(MotionWritePolicyTests, canSend_neverWithoutAuthentication) {
  // Bits 0, 1 and 2 of flags stand for reliable, pending and bufferReady, so the eight values
  // cover every combination of them.
  for (int flags = 0; flags < 8; ++flags) {
    EXPECT_FALSE(MotionWritePolicy::canSend(flags & 1, flags & 2, false, false, flags & 4)) << flags;
  }
}

TEST(MotionWritePolicyTests, shouldQueueReliable_onlyClicksDragStartAndCenter) {
  using enum MouseCommand;
  for (std::uint8_t raw = 0; raw <= 10; ++raw) {
    // The dereference relies on each raw value from 0 to 10 mapping to a command.
    const MouseCommand command = *mouseCommandFromRaw(raw);
    const bool queued = command == leftClick || command == rightClick || command == dragStart || command == center;
    SCOPED_TRACE(static_cast<int>(raw));
    EXPECT_EQ(MotionWritePolicy::shouldQueueReliable(command, true, 0), queued);
    EXPECT_EQ(MotionWritePolicy::shouldQueueReliable(command, true, 1), queued);
    // Two entries fill the queue, even for a command that qualifies.
    EXPECT_FALSE(MotionWritePolicy::shouldQueueReliable(command, true, 2));
    EXPECT_FALSE(MotionWritePolicy::shouldQueueReliable(command, false, 0));
  }
  // A count beyond the limit must refuse too, which a test for exactly 2 would miss.
  EXPECT_FALSE(MotionWritePolicy::shouldQueueReliable(leftClick, true, 3));
}

}  // namespace
}  // namespace tavrin
