// The sender and the receiver agree by construction: whatever sequence of
// operations drives the watch's control state, every packet it asks for is
// one that the receiver opens, lets past its replay gate and maps to the
// action the operation meant; and nothing is sent when the send guard
// fails or the counter is spent.
#include "protocol/SequenceGate.h"
#include "protocol/SessionAuthenticator.h"
#include "input/CommandMapping.h"
#include "input/InputSafetyGate.h"
#include "watchcore/AimEngine.h"
#include "watchcore/MotionEngine.h"
#include "watchcore/TestSession.h"
#include "watchcore/WatchControlState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The receiver's half of one session, as the hub builds it when it hands
// out a session nonce.
struct ReceiverSession {
  SessionAuthenticator authenticator;
  SequenceGate gate;
};

// What one operation asks of the sender, worked out from the state before
// it and the operation's own arguments.
struct Intent {
  bool mayBypassActivity = false;  // leaving the foreground still disarms
  bool counterJumped = false;
  bool wouldSend = false;          // the operation's own precondition holds
  MouseCommand command = MouseCommand::heartbeat;
  bool reliable = false;
  std::optional<InputAction> action;
};

std::int16_t bounded(double value, double bound) {
  return static_cast<std::int16_t>(std::clamp(std::round(value), -bound, bound));
}

// How often each outcome came up, to show the run covered them.
struct Tally {
  std::int64_t sent = 0;
  std::array<std::int64_t, 11> sentByCommand{};  // by raw command value
  std::int64_t refusedForSpentCounter = 0;
  std::int64_t refusedByGuard = 0;
};

class Driver {
 public:
  Driver(std::uint32_t rngStart, std::int64_t clockMs) : rng_(rngStart), clockMs_(clockMs) {}

  const Tally& tally() const { return tally_; }

  void runStep() {
    const WatchControlState before = state_;
    Intent intent;
    const WatchControlState::Effects effects = apply(intent);
    checkEffects(before, intent, effects);
    checkInvariants();
  }

 private:
  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); }
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(rng_); }
  bool coin(int oneIn = 2) { return pick(oneIn) == 0; }

  // A value the user interface could hand over, now and then a bad one.
  double wild(double scale) {
    switch (pick(12)) {
      case 0:
        return nan;
      case 1:
        return coin() ? inf : -inf;
      case 2:
        return uniform(-1e9, 1e9);
      default:
        return uniform(-scale, scale);
    }
  }

  // Watch times on a millisecond grid, a quarter millisecond in, so the
  // stamp each should carry is known without the code under test. Starts
  // anywhere in two wrap periods to cross 2^32 ms now and then.
  double nextMotionTime() {
    const int step = pick(20);
    if (step == 0) {
      clockMs_ += 200;  // a gap the engines restart on
    } else if (step == 1 && clockMs_ >= 5) {
      clockMs_ -= 5;  // a sample from the past
    } else if (step != 2) {
      clockMs_ += 10;
    }
    return (static_cast<double>(clockMs_) + 0.25) / 1000;
  }
  std::uint32_t expectedStamp() const { return static_cast<std::uint32_t>(clockMs_); }

  MotionSample motionSample(double t) {
    MotionSample sample{t, {uniform(-4, 4), uniform(-4, 4), uniform(-4, 4)}, 0, 0, 0, {}};
    const double g = coin(8) ? uniform(0, 0.6) : uniform(0.8, 1.2);
    const double tilt = uniform(-1.5, 1.5);
    sample.gravity = {uniform(-0.2, 0.2) * g, -std::sin(tilt) * g, -std::cos(tilt) * g};
    if (coin(40)) sample.rotationRate.z = nan;
    if (coin(40)) sample.rotationRate.x = 1e300;
    return sample;
  }

  WatchControlState::Effects apply(Intent& intent) {
    WatchControlState& s = state_;
    const bool inSession = s.active && s.connected && s.credential && s.authenticator;
    const bool spent = s.counter == WatchControlState::lastCounter;
    auto meant = [&](bool precondition, MouseCommand command, bool reliable, std::optional<InputAction> expected) {
      intent.wouldSend = precondition && inSession && !spent;
      intent.command = command;
      intent.reliable = reliable;
      intent.action = expected;
      if (precondition && inSession && spent) ++tally_.refusedForSpentCounter;
      if (precondition && !inSession) ++tally_.refusedByGuard;
    };
    switch (pick(17)) {
      case 0: {
        const bool value = !coin(3);
        const bool leaving = value != s.active && !value;
        intent.mayBypassActivity = true;
        intent.wouldSend = leaving && s.connected && s.authenticator && s.counter < WatchControlState::lastCounter;
        intent.command = MouseCommand::disarm;
        intent.reliable = true;
        intent.action = action::ReleaseAll{};
        return s.setActive(value);
      }
      case 1:
        return s.setConnected(coin(3), coin());
      case 2: {
        // Now and then a nonce of the wrong length, which must change nothing.
        const std::size_t length = coin(8) ? (coin() ? 15 : 17) : 16;
        const auto pairing = test::credential(coin() ? 7 : 8);
        Bytes nonce(length);
        for (auto& byte : nonce) byte = static_cast<std::uint8_t>(pick(256));
        const auto effects = s.startSession(pairing, nonce);
        if (length == 16) {
          receiver_.emplace(ReceiverSession{SessionAuthenticator(pairing, nonce), SequenceGate{}});
        }
        return effects;
      }
      case 3:
        if (coin(4)) {
          receiver_.reset();
          return s.clearSession();
        }
        return {};
      case 4:
        meant(s.active && s.connected && !s.pointing, MouseCommand::arm, true, std::nullopt);
        return s.requestControl();
      case 5:
        return s.startPointing();
      case 6:
        if (!coin(4)) return {};
        meant(true, MouseCommand::disarm, true, action::ReleaseAll{});
        return s.stopPointing();
      case 7:
        meant(s.pointing, MouseCommand::center, true, action::Center{});
        return s.recenter();
      case 8: {
        const PointerDelta d = motionEngine_.step(motionSample(nextMotionTime()), settings_);
        meant(std::isfinite(d.dx) && std::isfinite(d.dy), MouseCommand::move, false,
              action::Move{bounded(d.dx, 45), bounded(d.dy, 45)});
        return s.move(d.dx, d.dy);
      }
      case 9: {
        const double t = nextMotionTime();
        const auto d = aimEngine_.step(motionSample(t));
        if (!d) return {};
        meant(s.pointing, MouseCommand::aim, false,
              action::Aim{bounded(d->dx * 100, 8000), bounded(d->dy * 100, 8000), expectedStamp()});
        return s.aim(d->dx, d->dy, t);
      }
      case 10: {
        const double left = wild(120);
        const double up = wild(120);
        const bool valid = std::isfinite(left) && std::isfinite(up);
        meant(s.pointing && valid, MouseCommand::aim, false,
              action::Aim{valid ? bounded(left * 100, 8000) : std::int16_t{0},
                          valid ? bounded(up * 100, 8000) : std::int16_t{0}, expectedStamp()});
        return s.aim(left, up, (static_cast<double>(clockMs_) + 0.25) / 1000);
      }
      case 11: {
        const double dx = wild(60);
        const double dy = wild(60);
        const bool valid = std::isfinite(dx) && std::isfinite(dy);
        meant(valid, MouseCommand::move, false,
              action::Move{valid ? bounded(dx, 45) : std::int16_t{0}, valid ? bounded(dy, 45) : std::int16_t{0}});
        return s.move(dx, dy);
      }
      case 12: {
        const bool right = coin();
        if (coin()) {
          meant(true, right ? MouseCommand::rightClick : MouseCommand::leftClick, true,
                right ? InputAction(action::RightClick{}) : InputAction(action::LeftClick{}));
          return s.click(right);
        }
        const bool pastZero = coin(10);
        meant(s.pointing && !pastZero, right ? MouseCommand::rightClick : MouseCommand::leftClick, true,
              action::TimedClick{right, expectedStamp()});
        return s.timedClick(right, pastZero ? -0.5 : (static_cast<double>(clockMs_) + 0.25) / 1000);
      }
      case 13: {
        const bool held = coin();
        meant(s.pointing, held ? MouseCommand::dragStart : MouseCommand::dragEnd, true,
              held ? InputAction(action::DragStart{expectedStamp()}) : InputAction(action::DragEnd{expectedStamp()}));
        return s.drag(held, (static_cast<double>(clockMs_) + 0.25) / 1000);
      }
      case 14: {
        const double amount = wild(8);
        const bool valid = std::isfinite(amount);
        meant(valid, MouseCommand::scroll, false, action::Scroll{valid ? bounded(amount * -20, 100) : std::int16_t{0}});
        return s.scroll(amount);
      }
      case 15:
        meant(true, MouseCommand::heartbeat, false, std::nullopt);
        return s.sendHeartbeat();
      default:
        // A long session: the counter jumps ahead, close to its end (the
        // receiver allows gaps, never a step back).
        if (s.authenticator && coin(20)) {
          s.counter = std::max(s.counter, WatchControlState::lastCounter - static_cast<std::uint32_t>(pick(4)));
          intent.counterJumped = true;
        }
        return {};
    }
  }

  void checkEffects(const WatchControlState& before, const Intent& intent, const WatchControlState::Effects& effects) {
    int sends = 0;
    for (const WatchEffect& e : effects) {
      if (const auto* send = std::get_if<effect::Send>(&e)) {
        ++sends;
        ++tally_.sentByCommand[rawValue(send->packet.command)];
        checkSend(before, intent, *send);
      } else if (std::holds_alternative<effect::StartMotion>(e)) {
        ASSERT_FALSE(motionRunning_) << "motion started twice";
        motionRunning_ = true;
      } else if (std::holds_alternative<effect::StopMotion>(e)) {
        ASSERT_TRUE(motionRunning_) << "motion stopped while not running";
        motionRunning_ = false;
        motionEngine_.reset();
        aimEngine_.reset();
      }
    }
    ASSERT_EQ(sends, intent.wouldSend ? 1 : 0) << "command " << int(intent.command);
    tally_.sent += sends;
    const bool sameSession = state_.authenticator.has_value() == before.authenticator.has_value() &&
                             state_.sessionID() == before.sessionID();
    if (sends == 0 && sameSession && !intent.counterJumped) {
      ASSERT_EQ(state_.counter, before.counter) << "the counter moved without a packet";
    }
  }

  void checkSend(const WatchControlState& before, const Intent& intent, const effect::Send& send) {
    const MousePacket& packet = send.packet;
    // Never past the guard, never with a spent counter.
    ASSERT_TRUE(before.authenticator.has_value());
    ASSERT_LT(before.counter, WatchControlState::lastCounter);
    ASSERT_TRUE(before.connected);
    ASSERT_TRUE(before.active || intent.mayBypassActivity);
    ASSERT_EQ(packet.counter, before.counter + 1);
    ASSERT_EQ(state_.counter, packet.counter);
    ASSERT_EQ(packet.command, intent.command);
    ASSERT_EQ(send.reliable, intent.reliable);

    // Sealed by the watch, opened by the receiver's own authenticator.
    const auto sealed = before.authenticator->seal(packet);
    ASSERT_TRUE(sealed.has_value());
    ASSERT_TRUE(receiver_.has_value());
    const auto opened = receiver_->authenticator.open(*sealed);
    ASSERT_TRUE(opened.has_value()) << "open failed: " << int(opened.error());
    ASSERT_EQ(*opened, packet);
    ASSERT_TRUE(receiver_->gate.accept(opened->sessionID, opened->counter)) << "counter " << opened->counter;

    const auto mapped = inputAction(*opened);
    ASSERT_TRUE(mapped.has_value()) << "refused for a missing timestamp";
    ASSERT_EQ(*mapped, intent.action);
    // The sender's bounds are the gate's: clamping changes nothing.
    if (*mapped) {
      ASSERT_EQ(InputSafetyGate::clamped(**mapped), **mapped);
    }
  }

  void checkInvariants() const {
    const WatchControlState& s = state_;
    ASSERT_EQ(motionRunning_, s.pointing) << "motion runs exactly while pointing";
    if (s.pointing) {
      ASSERT_TRUE(s.active && s.connected && s.credential.has_value());
    }
    ASSERT_EQ(s.credential.has_value(), s.authenticator.has_value());
    ASSERT_EQ(s.sessionID(), receiver_ ? receiver_->authenticator.sessionID() : 0u);
  }

  std::mt19937 rng_;
  WatchControlState state_;
  std::optional<ReceiverSession> receiver_;
  MotionEngine motionEngine_;
  AimEngine aimEngine_;
  bool motionRunning_ = false;
  std::int64_t clockMs_;
  MotionSettings settings_{1200, 1.2, 0.05, 40, false, true};
  Tally tally_;
};

TEST(SenderReceiverAgreementTests, randomOperationSequences_agreeWithTheReceiver) {
  const std::uint32_t rngStarts[] = {1u, 77u, 2024u, 31337u, 4000000007u, 0x9e3779b9u};
  constexpr std::int64_t wrapMs = std::int64_t{1} << 32;
  Tally total;
  for (const std::uint32_t rngStart : rngStarts) {
    SCOPED_TRACE(::testing::Message() << "rng start value " << rngStart);
    // Odd runs start a few seconds before the watch clock wraps.
    Driver driver(rngStart, (rngStart % 2 == 1 ? wrapMs - 4000 : 5000) + rngStart % 1000);
    for (int step = 0; step < 4000; ++step) {
      driver.runStep();
      if (::testing::Test::HasFatalFailure()) {
        FAIL() << "at step " << step << " of rng start value " << rngStart;
      }
    }
    total.sent += driver.tally().sent;
    for (std::size_t i = 0; i < total.sentByCommand.size(); ++i) {
      total.sentByCommand[i] += driver.tally().sentByCommand[i];
    }
    total.refusedForSpentCounter += driver.tally().refusedForSpentCounter;
    total.refusedByGuard += driver.tally().refusedByGuard;
  }
  ::testing::Test::RecordProperty("packets", std::to_string(total.sent));
  ::testing::Test::RecordProperty("refusedForSpentCounter", std::to_string(total.refusedForSpentCounter));
  ::testing::Test::RecordProperty("refusedByGuard", std::to_string(total.refusedByGuard));
  // The sequences must reach every outcome, or they prove little.
  EXPECT_GT(total.sent, 2000);
  EXPECT_GT(total.refusedForSpentCounter, 20);
  EXPECT_GT(total.refusedByGuard, 500);
  for (std::size_t raw = 0; raw < total.sentByCommand.size(); ++raw) {
    EXPECT_GT(total.sentByCommand[raw], 10) << "command " << raw;
  }
}

}  // namespace
}  // namespace tavrin
