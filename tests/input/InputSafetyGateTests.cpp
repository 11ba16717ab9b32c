/*
 * Checks when a gate lets pointer actions through: it needs a connection, trust and arming by the
 * user, and it lapses after three seconds without activity. The tests pass every time in as an
 * argument, so they step through the limit without sleeping. An accepted action comes back with
 * its payload clamped and restarts the silence, while a refused one comes back empty. After a
 * lapse or a lost condition, the gate stays closed until setArmed(true) is called again.
 */
#include "input/InputSafetyGate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const ControlTime t0 = ControlTime{} + std::chrono::seconds(1'765'000'000);

ControlTime at(double seconds) {
  return t0 + std::chrono::duration_cast<ControlTime::duration>(std::chrono::duration<double>(seconds));
}

// Connection and trust are set first, because setArmed(true) does not arm while either is missing.
// Arming also sets lastActivity, so the three seconds count from the given time.
InputSafetyGate armedAt(double seconds) {
  InputSafetyGate gate;
  gate.setConnected(true);
  gate.setAccessibilityGranted(true);
  gate.setArmed(true, at(seconds));
  return gate;
}

TEST(InputSafetyGateTests, accept_lapsesAtExactlyThreeSecondsOfSilence) {
  InputSafetyGate gate = armedAt(0);
  EXPECT_EQ(gate.accept(action::Move{3, 4}, at(2.5)), InputAction(action::Move{3, 4}));
  EXPECT_EQ(gate.lastActivity, at(2.5));
  // This is 5.4 s after arming but only 2.9 s after the action accepted at 2.5, which is where the
  // silence starts.
  EXPECT_TRUE(gate.accept(action::Move{1, 1}, at(5.4)).has_value());
  // Exactly 3.0 s after the action at 5.4: the limit itself already counts as a lapse.
  EXPECT_FALSE(gate.accept(action::Move{1, 1}, at(8.4)).has_value());
  EXPECT_TRUE(gate.expired);
  EXPECT_FALSE(gate.isArmed());
}

TEST(InputSafetyGateTests, lapsed_ignoresActivityUntilArmedAgain) {
  InputSafetyGate gate = armedAt(0);
  EXPECT_FALSE(gate.accept(action::Center{}, at(3.0)).has_value());
  EXPECT_TRUE(gate.expired);
  const InputSafetyGate lapsed = gate;
  gate.noteActivity(at(3.1));
  EXPECT_EQ(gate, lapsed);
  gate.setArmed(true, at(4));
  EXPECT_FALSE(gate.expired);
  EXPECT_EQ(gate.lastActivity, at(4));
  EXPECT_TRUE(gate.isArmed());
}

TEST(InputSafetyGateTests, expire_earlierTimeNeverLapses) {
  InputSafetyGate gate = armedAt(10);
  // A time 10 s before the last activity must not count as silence; the calls below then bracket
  // the limit at 2.999 s and 3 s.
  gate.expire(at(0));
  EXPECT_FALSE(gate.expired);
  gate.expire(at(12.999));
  EXPECT_FALSE(gate.expired);
  gate.expire(at(13));
  EXPECT_TRUE(gate.expired);
}

TEST(InputSafetyGateTests, noteActivity_movesLastActivityOnlyWhileArmed) {
  InputSafetyGate gate = armedAt(0);
  gate.noteActivity(at(2));
  EXPECT_EQ(gate.lastActivity, at(2));
  // Passes because noteActivity moved the start to 2: the silence is 2.9 s, not the 4.9 s since
  // arming.
  EXPECT_TRUE(gate.accept(action::Center{}, at(4.9)).has_value());

  InputSafetyGate ready;
  ready.setConnected(true);
  ready.setAccessibilityGranted(true);
  ready.noteActivity(at(1));
  EXPECT_FALSE(ready.lastActivity.has_value());
}

TEST(InputSafetyGateTests, setArmed_needsConnectionAndTrust) {
  struct Case {
    bool connected;
    bool trusted;
    bool armed;
  };
  const Case cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
  for (const auto& c : cases) {
    InputSafetyGate gate;
    gate.setConnected(c.connected);
    gate.setAccessibilityGranted(c.trusted);
    gate.setArmed(true, at(1));
    EXPECT_EQ(gate.userArmed, c.armed);
    EXPECT_EQ(gate.isArmed(), c.armed);
    EXPECT_EQ(gate.lastActivity.has_value(), c.armed);
  }
}

TEST(InputSafetyGateTests, losingConnectionOrTrust_disarmsAndClearsLapse) {
  for (const bool loseTrust : {false, true}) {
    InputSafetyGate gate = armedAt(0);
    gate.expire(at(5));
    // Without a lapse to start from, finding expired false further down would prove nothing.
    ASSERT_TRUE(gate.expired);
    if (loseTrust) {
      gate.setAccessibilityGranted(false);
      gate.setAccessibilityGranted(true);
    } else {
      gate.setConnected(false);
      gate.setConnected(true);
    }
    EXPECT_FALSE(gate.userArmed);
    EXPECT_FALSE(gate.expired);
    EXPECT_FALSE(gate.lastActivity.has_value());
    EXPECT_FALSE(gate.isArmed()) << "getting trust or the link back must not re-arm";
  }
}

TEST(InputSafetyGateTests, setArmedFalse_returnsToReady) {
  InputSafetyGate gate = armedAt(0);
  gate.setArmed(false, at(1));
  EXPECT_FALSE(gate.userArmed);
  EXPECT_FALSE(gate.lastActivity.has_value());
  // Only 1.5 s after arming, so the refusal comes from disarming and not from silence.
  EXPECT_FALSE(gate.accept(action::Move{1, 1}, at(1.5)).has_value());
}

TEST(InputSafetyGateTests, accept_whileNotArmed_leavesLastActivity) {
  InputSafetyGate gate = armedAt(0);
  // The gate lapses on this very call, and a refused action must not count as activity.
  EXPECT_FALSE(gate.accept(action::Move{1, 1}, at(3)).has_value());
  EXPECT_EQ(gate.lastActivity, at(0));
}

// Each axis is limited separately, so Move{46, -32768} becomes Move{45, -45}. The limits are 45
// for a move, 100 for a scroll and 8000 for the first two values of an aim; its third value passes
// unchanged.
TEST(InputSafetyGateTests, accept_clampsPayloads) {
  struct Case {
    InputAction in;
    InputAction out;
  };
  const Case cases[] = {
      {action::Move{-200, 7}, action::Move{-45, 7}},
      {action::Move{45, -45}, action::Move{45, -45}},
      {action::Move{46, -32768}, action::Move{45, -45}},
      {action::Scroll{150}, action::Scroll{100}},
      {action::Scroll{-101}, action::Scroll{-100}},
      {action::Aim{-8001, 123, 77}, action::Aim{-8000, 123, 77}},
      {action::Aim{32767, -32768, 0xffffffffu}, action::Aim{8000, -8000, 0xffffffffu}},
      {action::TimedClick{true, 9}, action::TimedClick{true, 9}},
      {action::DragStart{1}, action::DragStart{1}},
      {action::DragEnd{2}, action::DragEnd{2}},
      {action::LeftClick{}, action::LeftClick{}},
      {action::RightClick{}, action::RightClick{}},
      {action::Center{}, action::Center{}},
      {action::ReleaseAll{}, action::ReleaseAll{}},
  };
  for (const auto& c : cases) {
    InputSafetyGate gate = armedAt(0);
    EXPECT_EQ(gate.accept(c.in, at(1)), c.out);
  }
}

}  // namespace
}  // namespace tavrin
