/*
 * Feeds numbered packets to the gate that refuses repeated and outdated ones. One form of `accept`
 * takes a session ID and a 32-bit counter that must rise within the session; the other takes a
 * lone 16-bit value that may wrap around. Each accepted value changes what passes next, so the
 * steps of a case run in order on a single gate.
 */
#include "protocol/SequenceGate.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

struct Step {
  std::uint32_t sessionID;
  std::uint32_t counter;
  bool accepted;
};

// The gate is taken by reference, so callers can go on using it or look at its fields afterwards.
// A wrong answer does not stop the run; the message names the step.
void run(SequenceGate& gate, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    EXPECT_EQ(gate.accept(step.sessionID, step.counter), step.accepted)
        << "step " << i << ": (" << step.sessionID << ", " << step.counter << ")";
  }
}

TEST(SequenceGateTests, accept_sequences) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the second case (6, 1) retires session 5, so (5, 11) is refused although 11 is above 10. In
  // the last case no counter is higher than 4294967295 and this form does not wrap, so the session
  // can accept nothing more.
  const Case cases[] = {
      {"counters rise strictly, gaps allowed",
       {{5, 0, true}, {5, 0, false}, {5, 3, true}, {5, 0, false}, {5, 3, false}, {5, 4, true}, {5, 100, true}}},
      {"a new session retires the old one for good",
       {{5, 10, true}, {6, 1, true}, {5, 11, false}, {6, 1, false}, {6, 2, true}}},
      {"first packet of a new session passes whatever its counter",
       {{5, 10, true}, {6, 0, true}, {7, 0, true}}},
      {"session 0 is always refused", {{0, 1, false}, {5, 1, true}, {0, 2, false}, {5, 2, true}}},
      {"the largest counter ends the session", {{5, 4294967295u, true}, {5, 4294967295u, false}, {5, 0, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceGate gate;
    run(gate, c.steps);
  }
}

TEST(SequenceGateTests, accept_sessionZero_changesNothing) {
  SequenceGate gate;
  gate.accept(5, 3);
  // A snapshot of the whole gate, taken so that a refused call can be shown to leave each field as
  // it was.
  const SequenceGate before = gate;
  EXPECT_FALSE(gate.accept(0, 9));
  EXPECT_EQ(gate.currentSessionID, before.currentSessionID);
  EXPECT_EQ(gate.lastCounter, before.lastCounter);
  EXPECT_EQ(gate.retiredSessionIDs, before.retiredSessionIDs);
}

TEST(SequenceGateTests, accept_refusedRetiredSession_changesNothing) {
  SequenceGate gate;
  run(gate, {{5, 1, true}, {6, 7, true}});
  // Counter 2 is above the 1 that session 5 had reached, so it is the retirement that refuses it.
  // The refusal must not make 5 current again or move the last counter from 7.
  EXPECT_FALSE(gate.accept(5, 2));
  EXPECT_EQ(gate.currentSessionID, 6u);
  EXPECT_EQ(gate.lastCounter, 7u);
  EXPECT_EQ(gate.retiredSessionIDs, (std::unordered_set<std::uint32_t>{5}));
}

TEST(SequenceGateTests, reset_makesRetiredSessionAcceptableAgain) {
  SequenceGate gate;
  run(gate, {{5, 1, true}, {6, 1, true}, {5, 2, false}});
  // A reset also forgets which sessions were retired: (5, 2), refused just before, passes
  // afterwards.
  gate.reset();
  EXPECT_FALSE(gate.currentSessionID.has_value());
  EXPECT_TRUE(gate.retiredSessionIDs.empty());
  run(gate, {{5, 2, true}});
}

TEST(SequenceGateTests, accept16_wrapsAndRefusesHalfWay) {
  struct Case {
    std::vector<std::pair<std::uint16_t, bool>> steps;
  };
  // A value passes when it lies 1 to 32767 steps ahead of the last one, counted modulo 65536. From
  // 65535 to 0 is one step. From 0, 32768 is too far but 32767 passes, which also shows that the
  // refused value was not remembered.
  const Case cases[] = {
      {{{65535, true}, {0, true}}},
      {{{0, true}, {32768, false}, {32767, true}}},
      {{{10, true}, {10, false}, {9, false}, {11, true}}},
      {{{100, true}, {99, false}, {100 + 32767, true}}},
  };
  for (const auto& c : cases) {
    SequenceGate gate;
    for (const auto& [value, accepted] : c.steps) {
      EXPECT_EQ(gate.accept(value), accepted) << value;
    }
  }
}

TEST(SequenceGateTests, accept16_isIndependentOfSessionCheck) {
  SequenceGate gate;
  // The argument's type and number pick the overload. Each form accepts 7 once and then refuses
  // it, so neither sees what the other has stored.
  EXPECT_TRUE(gate.accept(std::uint16_t{7}));
  EXPECT_TRUE(gate.accept(5u, 7u));
  EXPECT_FALSE(gate.accept(std::uint16_t{7}));
  EXPECT_FALSE(gate.accept(5u, 7u));
}

}  // namespace
}  // namespace tavrin
