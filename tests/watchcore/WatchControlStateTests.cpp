/*
 * Drives a state machine whose calls return lists of effects (packets to send, motion start and
 * stop, disconnect), which most tests compare as whole lists, so the order inside a list counts.
 * The fixture begins active and in a session, and pointingState() gives a separate copy that is
 * also pointing, which leaves the fixture's own state as the counterpart that is not. Packets
 * number themselves from a counter held in the state, so expected numbers follow the order of
 * calls within a test. A session has to be started before anything can be sent, and aimed or timed
 * actions need startPointing as well.
 */
#include "watchcore/WatchControlState.h"

#include "watchcore/TestSession.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using Effects = WatchControlState::Effects;
// Typed as WatchEffect so that they can stand next to the result of send() in one braced Effects
// list.
const WatchEffect stopMotion = effect::StopMotion{};
const WatchEffect startMotion = effect::StartMotion{};
const WatchEffect disconnect = effect::Disconnect{};

class WatchControlStateTests : public ::testing::Test {
 protected:
  // Active and in a session; counter 0.
  WatchControlStateTests() {
    state.startSession(test::credential(9), test::nonce(0x11));
    state.setActive(true);
  }

  // The startMotion effect is dropped here. Starting to point sends no packet, so the first packet
  // from the copy still carries counter 1.
  WatchControlState pointingState() {
    WatchControlState copy = state;
    copy.startPointing();
    return copy;
  }

  // Builds the expected effect with the session ID of the fixture's `state`. Copies made by
  // pointingState() share that session, so the result fits them too.
  WatchEffect send(MouseCommand command, std::int16_t x, std::int16_t y, std::optional<std::uint32_t> timestamp,
                   bool reliable, std::uint32_t counter = 1) const {
    return effect::Send{MousePacket{command, state.sessionID(), counter, x, y, timestamp}, reliable};
  }

  WatchControlState state;
};

TEST_F(WatchControlStateTests, click_inFreshSession_isOneReliablePacketWithCounterOne) {
  // An ID of 0 stands for no session, so going on would compare packets that belong to none.
  ASSERT_NE(state.sessionID(), 0u);
  EXPECT_EQ(state.click(false), (Effects{send(MouseCommand::leftClick, 0, 0, std::nullopt, true)}));
  EXPECT_EQ(state.click(true), (Effects{send(MouseCommand::rightClick, 0, 0, std::nullopt, true, 2)}));
  EXPECT_EQ(state.counter, 2u);
}

TEST_F(WatchControlStateTests, startSession_withWrongNonceLength_changesNothing) {
  WatchControlState fresh;
  // The lengths lie around 16, the one the fixture uses. A successful start returns an empty list
  // too, so only the state checks below tell a refusal from a success.
  for (const std::size_t length : {0u, 15u, 17u}) {
    EXPECT_TRUE(fresh.startSession(test::credential(1), test::nonce(0x22, length)).empty());
    EXPECT_FALSE(fresh.isPaired());
    EXPECT_FALSE(fresh.isConnected());
    EXPECT_EQ(fresh.sessionID(), 0u);
  }
  const std::uint32_t session = state.sessionID();
  // Moves the counter to 1, so that a wrongly accepted start would show up as a reset to 0.
  state.click(false);
  EXPECT_TRUE(state.startSession(test::credential(1), test::nonce(0x22, 15)).empty());
  EXPECT_EQ(state.sessionID(), session);
  EXPECT_EQ(state.counter, 1u);
  EXPECT_EQ(state.credential, test::credential(9));
}

TEST_F(WatchControlStateTests, startSession_resetsCounterAndConnects) {
  // Raising the counter and dropping the link first makes both the reset and the reconnection
  // visible.
  state.click(false);
  state.setConnected(false, false);
  EXPECT_TRUE(state.startSession(test::credential(9), test::nonce(0x33)).empty());
  EXPECT_TRUE(state.isConnected());
  EXPECT_EQ(state.counter, 0u);
  EXPECT_EQ(state.sessionID(), SessionAuthenticator(test::credential(9), test::nonce(0x33)).sessionID());
}

TEST_F(WatchControlStateTests, move_roundsAndBounds) {
  struct Case {
    double dx;
    double dy;
    std::int16_t x;
    std::int16_t y;
  };
  // Halves round away from zero (0.5 gives 1, -1.5 gives -2), and the result is held within 45
  // either way. The 1e300 row needs the bound applied before the conversion to int16_t, because
  // converting an out-of-range double is undefined.
  const Case cases[] = {
      {0.5, -0.5, 1, -1}, {100, -100, 45, -45}, {0.49, -1.5, 0, -2}, {44.5, -44.5, 45, -45}, {1e300, -1e300, 45, -45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dx);
    // Read before the call under test: the order in which EXPECT_EQ evaluates its arguments is
    // unspecified, so reading the counter inside it could see the old or the new value.
    const std::uint32_t counter = state.counter + 1;
    EXPECT_EQ(state.move(c.dx, c.dy), (Effects{send(MouseCommand::move, c.x, c.y, std::nullopt, false, counter)}));
  }
  EXPECT_FALSE(state.isPointing());  // move works without pointing
}

TEST_F(WatchControlStateTests, scroll_scalesByMinusTwentyAndBounds) {
  struct Case {
    double amount;
    std::int16_t y;
  };
  // -10 scales to 200 and is held at 100. 0.025 gives -0.5, which rounds to -1, while 0.02 gives
  // -0.4 and rounds to 0, yet a packet still goes out.
  const Case cases[] = {{1, -20}, {-10, 100}, {10, -100}, {0.025, -1}, {-0.025, 1}, {0.02, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    const std::uint32_t counter = state.counter + 1;
    EXPECT_EQ(state.scroll(c.amount), (Effects{send(MouseCommand::scroll, 0, c.y, std::nullopt, false, counter)}));
  }
}

TEST_F(WatchControlStateTests, nonFiniteValues_giveNothingAndKeepCounter) {
  // Has to be pointing, or aim, timedClick and drag would return nothing for that reason alone and
  // the bad values would go untested.
  WatchControlState pointing = pointingState();
  const Effects none;
  EXPECT_EQ(pointing.move(nan, 1), none);
  EXPECT_EQ(pointing.move(1, inf), none);
  EXPECT_EQ(pointing.scroll(-inf), none);
  EXPECT_EQ(pointing.aim(nan, 0, 5), none);
  EXPECT_EQ(pointing.aim(0, inf, 5), none);
  // A finite time before zero is refused just like infinity and NaN.
  for (const double at : {-0.001, -inf, inf, nan}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(pointing.aim(1, 1, at), none);
    EXPECT_EQ(pointing.timedClick(false, at), none);
    EXPECT_EQ(pointing.drag(true, at), none);
  }
  EXPECT_EQ(pointing.counter, 0u);
}

TEST_F(WatchControlStateTests, aim_whilePointing_sendsHundredthsOfADegreeWithStamp) {
  WatchControlState pointing = pointingState();
  // 90 scales to 9000 and is held at 8000, whereas 79.99 below passes as 7999. The time 5 becomes
  // a stamp of 5000.
  EXPECT_EQ(pointing.aim(90, -12.34, 5), (Effects{send(MouseCommand::aim, 8000, -1234, 5000, false)}));
  EXPECT_EQ(pointing.aim(-0.005, 79.99, 6), (Effects{send(MouseCommand::aim, -1, 7999, 6000, false, 2)}));
  EXPECT_EQ(state.aim(1, 1, 5), Effects{});  // not pointing
}

TEST_F(WatchControlStateTests, timedActions_needPointingAndCarryTheStamp) {
  WatchControlState pointing = pointingState();
  EXPECT_EQ(pointing.timedClick(true, 1.5), (Effects{send(MouseCommand::rightClick, 0, 0, 1500, true)}));
  // Time 0 is valid: its stamp is a present 0, which differs from the nullopt of an untimed click.
  EXPECT_EQ(pointing.timedClick(false, 0), (Effects{send(MouseCommand::leftClick, 0, 0, 0, true, 2)}));
  EXPECT_EQ(pointing.drag(true, 2), (Effects{send(MouseCommand::dragStart, 0, 0, 2000, true, 3)}));
  EXPECT_EQ(pointing.drag(false, 2.25), (Effects{send(MouseCommand::dragEnd, 0, 0, 2250, true, 4)}));
  EXPECT_EQ(state.timedClick(true, 1.5), Effects{});
  EXPECT_EQ(state.drag(true, 1.5), Effects{});
}

TEST(WatchControlStateStampTests, stamp_wrapsEvery2To32Milliseconds) {
  struct Case {
    double at;
    std::optional<std::uint32_t> stamp;
  };
  // Seconds become whole milliseconds by truncation, so 0.0019 gives 1, not 2. 4294967.296 seconds
  // is exactly 2^32 milliseconds and wraps to 0; 1.5 seconds later the stamp is 1500. Negative
  // zero is not less than zero, so it passes.
  const Case cases[] = {
      {0, 0u},
      {5, 5000u},
      {0.0019, 1u},
      {4294967.295999, 4294967295u},
      {4294967.296, 0u},
      {4294968.796, 1500u},
      {3 * 4294967.296 + 12.5, 12500u},
      {-0.0, 0u},
      {-0.001, std::nullopt},
      {inf, std::nullopt},
      {nan, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(WatchControlState::stamp(c.at), c.stamp);
  }
}

TEST_F(WatchControlStateTests, recenter_restartsMotionAndSendsCenterWhenItMay) {
  WatchControlState pointing = pointingState();
  EXPECT_EQ(pointing.recenter(), (Effects{send(MouseCommand::center, 0, 0, std::nullopt, true), stopMotion, startMotion}));
  // Motion must restart even when no packet can be numbered; only the center packet is left out.
  pointing.counter = WatchControlState::lastCounter;  // the send guard fails
  EXPECT_EQ(pointing.recenter(), (Effects{stopMotion, startMotion}));
  EXPECT_EQ(state.recenter(), Effects{});  // not pointing
}

TEST_F(WatchControlStateTests, stopPointing_stopsMotionThenDisarms) {
  WatchControlState pointing = pointingState();
  // Disarm goes out even when not pointing, but without stopMotion, as there is no motion to stop.
  EXPECT_EQ(state.stopPointing(), (Effects{send(MouseCommand::disarm, 0, 0, std::nullopt, true)}));
  EXPECT_EQ(pointing.stopPointing(), (Effects{stopMotion, send(MouseCommand::disarm, 0, 0, std::nullopt, true)}));
  EXPECT_FALSE(pointing.isPointing());
  WatchControlState idle;
  EXPECT_EQ(idle.stopPointing(), Effects{});
}

TEST_F(WatchControlStateTests, startPointing_needsActiveConnectedAndCredential) {
  EXPECT_EQ(state.startPointing(), (Effects{startMotion}));
  EXPECT_EQ(state.startPointing(), Effects{});  // already pointing
  // Connected through setConnected alone, so there is a link but no credential, and that is not
  // enough to point.
  WatchControlState linkOnly;
  linkOnly.setActive(true);
  linkOnly.setConnected(true, false);
  EXPECT_EQ(linkOnly.startPointing(), Effects{});
  WatchControlState background = pointingState();
  background.setActive(false);
  EXPECT_EQ(background.startPointing(), Effects{});
}

TEST_F(WatchControlStateTests, requestControl_armsOnlyWhileNotPointing) {
  EXPECT_EQ(state.requestControl(), (Effects{send(MouseCommand::arm, 0, 0, std::nullopt, true)}));
  WatchControlState pointing = pointingState();
  EXPECT_EQ(pointing.requestControl(), Effects{});
  state.setActive(false);
  // An unchanged counter shows that a refused request uses up no packet number.
  const std::uint32_t counter = state.counter;
  EXPECT_EQ(state.requestControl(), Effects{});
  EXPECT_EQ(state.counter, counter);
}

TEST_F(WatchControlStateTests, setConnectedFalse_stopsMotionDropsLinkAndKeepsSession) {
  WatchControlState pointing = pointingState();
  const std::uint32_t session = pointing.sessionID();
  // The second argument decides whether a lost connection also yields a disconnect effect;
  // keepLink below passes false and gets only stopMotion. Repeating the call yields nothing, since
  // the state is already unconnected.
  EXPECT_EQ(pointing.setConnected(false, true), (Effects{stopMotion, disconnect}));
  EXPECT_EQ(pointing.setConnected(false, true), Effects{});
  EXPECT_FALSE(pointing.isPointing());
  EXPECT_EQ(pointing.sessionID(), session);
  EXPECT_TRUE(pointing.isPaired());
  EXPECT_EQ(pointing.click(false), Effects{});  // no link, no packet

  WatchControlState keepLink = pointingState();
  EXPECT_EQ(keepLink.setConnected(false, false), (Effects{stopMotion}));
  // The session outlived the loss, so the connection comes back without another startSession.
  EXPECT_EQ(keepLink.setConnected(true, true), Effects{});
  EXPECT_TRUE(keepLink.isConnected());
}

TEST_F(WatchControlStateTests, setActiveFalse_stopsMotionAndDisarms) {
  WatchControlState pointing = pointingState();
  EXPECT_EQ(pointing.setActive(false), (Effects{stopMotion, send(MouseCommand::disarm, 0, 0, std::nullopt, true)}));
  EXPECT_FALSE(pointing.isPointing());
  EXPECT_EQ(pointing.setActive(false), Effects{});
  // Becoming active again yields no startMotion, so motion does not resume by itself.
  EXPECT_EQ(pointing.setActive(true), Effects{});
  EXPECT_TRUE(pointing.isActive());

  // Disarm needs both a link and a free packet number. This case takes away the first and
  // `exhausted` the second.
  WatchControlState offline = state;
  offline.setConnected(false, false);
  EXPECT_EQ(offline.setActive(false), Effects{});

  WatchControlState exhausted = state;
  exhausted.counter = WatchControlState::lastCounter;
  EXPECT_EQ(exhausted.setActive(false), Effects{});
}

TEST_F(WatchControlStateTests, clearSession_forgetsAndDisconnectsIfConnected) {
  WatchControlState offline = state;
  // With the link already down, clearing the session has nothing to disconnect and returns an
  // empty list.
  offline.setConnected(false, false);
  EXPECT_EQ(offline.clearSession(), Effects{});
  EXPECT_FALSE(offline.isPaired());
  EXPECT_EQ(offline.sessionID(), 0u);

  WatchControlState pointing = pointingState();
  pointing.click(false);
  EXPECT_EQ(pointing.clearSession(), (Effects{stopMotion, disconnect}));
  EXPECT_FALSE(pointing.isConnected());
  EXPECT_FALSE(pointing.isPointing());
  EXPECT_FALSE(pointing.isPaired());
  EXPECT_EQ(pointing.counter, 0u);
  EXPECT_EQ(pointing.sendHeartbeat(), Effects{});
}

TEST_F(WatchControlStateTests, lastCounter_allowsOneMorePacketThenNothing) {
  // One number is left, and the next packet takes lastCounter itself. After that every send is
  // refused, disarm included, and the counter stays put instead of wrapping, so no number repeats
  // within a session. Only the new session below, which resets the counter, lets packets flow
  // again.
  state.counter = WatchControlState::lastCounter - 1;
  EXPECT_EQ(state.sendHeartbeat(),
            (Effects{send(MouseCommand::heartbeat, 0, 0, std::nullopt, false, WatchControlState::lastCounter)}));
  EXPECT_EQ(state.sendHeartbeat(), Effects{});
  EXPECT_EQ(state.click(false), Effects{});
  EXPECT_EQ(state.stopPointing(), Effects{});
  EXPECT_EQ(state.counter, WatchControlState::lastCounter);
  state.startSession(test::credential(9), test::nonce(0x44));
  EXPECT_EQ(state.sendHeartbeat().size(), 1u);
}

}  // namespace
}  // namespace tavrin
