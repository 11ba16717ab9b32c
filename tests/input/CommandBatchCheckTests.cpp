/*
 * Feeds sealed packets from a simulated watch through the batch check and looks at the actions,
 * the refusal, the gate and the counters that result. The watch and the check share one credential
 * and one session nonce, which is what lets the packets authenticate. A batch is taken as a whole:
 * a refusal leaves gate and sequence as they were, though the counters still record what was seen.
 * An accepted batch may still yield no actions, when the gate is not armed or its packets ask for
 * none.
 */
#include "input/CommandBatchCheck.h"

#include "support/WatchSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::Send;

// A fixed moment; later times are given as offsets from it, so the tests never wait for a real
// clock.
const ControlTime t0 = ControlTime{} + 1'765'000'000s;

PairingCredential credential() {
  SymmetricKey::Storage key{};
  key.fill(0x5a);
  return PairingCredential{0x01020304, SymmetricKey(key)};
}

const Bytes sessionNonce(16, 0x33);

class CommandBatchCheckTests : public ::testing::Test {
 protected:
  // Arming needs a granted gate and a session, so the fixture provides both and leaves the gate
  // disarmed.
  CommandBatchCheckTests() {
    check.gate.setConnected(true);
    check.gate.setAccessibilityGranted(true);
    check.beginSession(credential(), sessionNonce);
  }

  std::expected<std::vector<InputAction>, BatchRefusal> run(const std::vector<Bytes>& packets, ControlTime at = t0) {
    return check.check(packets, at, at, metrics);
  }

  // The arm packet is counted in metrics too, so tests that check counts afterwards reset metrics
  // first.
  void arm() { ASSERT_TRUE(run(watch.batch({{MouseCommand::arm}})).has_value()); }

  CommandBatchCheck check;
  ConnectionMetrics metrics;
  test::WatchSender watch{credential(), sessionNonce};
};

TEST_F(CommandBatchCheckTests, withoutSession_everyBatchIsRefusedAndCountedOnce) {
  check.endSession();
  // Even a batch without packets is refused here, and dropped rises by one per batch: two calls
  // make 2, while received stays at 0.
  EXPECT_EQ(run({}).error(), BatchRefusal::noSession);
  EXPECT_EQ(run(watch.batch({{MouseCommand::arm}})).error(), BatchRefusal::noSession);
  EXPECT_EQ(metrics.dropped, 2);
  EXPECT_EQ(metrics.received, 0);
}

TEST_F(CommandBatchCheckTests, emptyBatch_isAcceptedWithNothingToPost) {
  const auto accepted = run({});
  ASSERT_TRUE(accepted.has_value());
  EXPECT_TRUE(accepted->empty());
}

TEST_F(CommandBatchCheckTests, armBeforeMove_postsTheMoveClamped_moveBeforeArm_dropsIt) {
  // Packets take effect in order. The move comes before the gate is armed and is dropped, yet the
  // batch is accepted and its arm counts.
  EXPECT_TRUE(run(watch.batch({{MouseCommand::move, 5, 5}, {MouseCommand::arm}})).value().empty());
  EXPECT_TRUE(check.gate.isArmed());
  // 300 exceeds the limit for one move and is cut to 45, while -2 passes unchanged.
  const auto large = watch.batch({{MouseCommand::move, 300, -2}});
  EXPECT_EQ(run(large).value(), (std::vector<InputAction>{action::Move{45, -2}}));
}

struct Refusal {
  const char* name;
  // A function and not a ready batch, so the packets are sealed when their case runs and follow
  // those the same watch sent before.
  std::function<std::vector<Bytes>(test::WatchSender&)> batch;
  BatchRefusal refusal;
  ConnectionMetrics counted;
};

// Each refused batch leaves both gates exactly as they were, even when an
// earlier packet of it armed or disarmed.
TEST_F(CommandBatchCheckTests, refusedBatch_changesNoGateAndCountsAsWritten) {
  // The same credential with another nonce: the key alone does not make a packet valid in this
  // session.
  const auto sealedElsewhere = [](test::WatchSender&) {
    test::WatchSender stranger(credential(), Bytes(16, 0x44));
    return stranger.batch({{MouseCommand::move, 1, 1}});
  };
  const std::vector<Refusal> cases = {
      {"bad tag",
       [](test::WatchSender& w) {
         auto packets = w.batch({{MouseCommand::disarm}, {MouseCommand::move, 1, 1}});
         // Flipping one bit of the last byte spoils the second packet only. The disarm before it
         // is counted as received, then the failure adds one to dropped and to errors.
         packets[1].back() ^= 1;
         return packets;
       },
       BatchRefusal::authentication, {.received = 1, .dropped = 1, .errors = 1}},
      {"other session", sealedElsewhere, BatchRefusal::authentication, {.dropped = 1, .errors = 1}},
      {"aim without stamp",
       [](test::WatchSender& w) { return w.batch({{MouseCommand::disarm}, {MouseCommand::aim, 10, 10}}); },
       BatchRefusal::missingTimestamp, {.received = 2}},
      {"drag end without stamp",
       [](test::WatchSender& w) { return w.batch({{MouseCommand::dragEnd}}); }, BatchRefusal::missingTimestamp,
       {.received = 1}},
  };
  // Armed first, so that a disarm wrongly kept from a refused batch would show as a changed gate.
  arm();
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    metrics = {};
    const CommandBatchCheck before = check;
    EXPECT_EQ(run(refusal.batch(watch)).error(), refusal.refusal);
    EXPECT_EQ(check.gate, before.gate);
    EXPECT_EQ(check.sequence.lastCounter, before.sequence.lastCounter);
    EXPECT_EQ(metrics.received, refusal.counted.received);
    EXPECT_EQ(metrics.dropped, refusal.counted.dropped);
    EXPECT_EQ(metrics.errors, refusal.counted.errors);
  }
}

TEST_F(CommandBatchCheckTests, replayInTheMiddle_refusesAll_andTheSamePacketsPassLaterAlone) {
  arm();
  auto packets = watch.batch({{MouseCommand::move, 1, 0}, {MouseCommand::move, 2, 0}});
  const Bytes replayed = packets[0];
  const auto rest = watch.batch({{MouseCommand::move, 3, 0}, {MouseCommand::move, 4, 0}});
  // The batch now runs 1, 2, 1, 3, 4 by its moves. Checking stops at the repeated packet, hence
  // received is 3, including the repeat, and duplicates is 1.
  packets.push_back(replayed);
  packets.insert(packets.end(), rest.begin(), rest.end());

  metrics = {};
  EXPECT_EQ(run(packets).error(), BatchRefusal::replay);
  EXPECT_EQ(metrics.received, 3);
  EXPECT_EQ(metrics.duplicates, 1);

  // Without the repeat the other four pass, which they could not if the refused batch had moved
  // the sequence on.
  packets.erase(packets.begin() + 2);
  EXPECT_EQ(run(packets).value().size(), 4u);
  EXPECT_EQ(run({replayed}).error(), BatchRefusal::replay);
}

TEST_F(CommandBatchCheckTests, armWithoutTrust_isRefusedAndLeavesTheGateDisarmed) {
  check.gate.setAccessibilityGranted(false);
  EXPECT_EQ(run(watch.batch({{MouseCommand::arm}})).error(), BatchRefusal::armRefused);
  EXPECT_FALSE(check.gate.userArmed);
  EXPECT_EQ(metrics.received, 1);
}

TEST_F(CommandBatchCheckTests, disarm_postsReleaseAllWithoutAskingTheGate_atTheCurrentTime) {
  // The gate has not been armed yet, and the release is still posted, so buttons can be let go in
  // either state.
  const auto accepted = check.check(watch.batch({{MouseCommand::disarm}}), t0, t0 + 1s, metrics);
  EXPECT_EQ(accepted.value(), std::vector<InputAction>{action::ReleaseAll{}});
  arm();
  EXPECT_EQ(check.check(watch.batch({{MouseCommand::disarm}}), t0, t0 + 1s, metrics).value(),
            std::vector<InputAction>{action::ReleaseAll{}});
  EXPECT_FALSE(check.gate.isArmed());
  EXPECT_FALSE(check.gate.lastActivity.has_value());
}

TEST_F(CommandBatchCheckTests, heartbeatAfterThreeSilentSeconds_lapsesAndLaterMovesAreDropped) {
  arm();
  // The heartbeat comes exactly three seconds after arming, which is already too late: it is
  // accepted, but the gate expires instead of being kept alive.
  ASSERT_TRUE(run(watch.batch({{MouseCommand::heartbeat}}), t0 + 3s).has_value());
  EXPECT_TRUE(check.gate.expired);
  EXPECT_TRUE(run(watch.batch({{MouseCommand::move, 1, 1}}), t0 + 3100ms).value().empty());
  // A new arm ends the lapse at once, so the move behind it in the same batch is posted.
  const auto rearmed = watch.batch({{MouseCommand::arm}, {MouseCommand::move, 1, 1}});
  EXPECT_EQ(run(rearmed, t0 + 4s).value(), (std::vector<InputAction>{action::Move{1, 1}}));
}

TEST_F(CommandBatchCheckTests, newSession_forgetsTheOldSessionsPackets) {
  arm();
  const auto old = watch.batch({{MouseCommand::move, 1, 1}});
  check.beginSession(credential(), Bytes(16, 0x77));
  // The old packet was never delivered, so it is no replay; it fails because it was sealed for the
  // earlier nonce.
  EXPECT_EQ(run(old).error(), BatchRefusal::authentication);
}

}  // namespace
}  // namespace tavrin
