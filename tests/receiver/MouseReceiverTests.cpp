/*
 * Drives the hub directly with sealed command batches, pairing messages, status reads and setting
 * changes, then checks what reached the recording poster and what the hub reports about itself. A
 * typical test opens a session, which yields the keys its packets are sealed with, arms it, sends
 * a batch and compares the poster's calls, the counters and the status. Time comes from the
 * fixture's own clock, which tests move by hand, so three seconds of silence cost nothing. The
 * credential store, the settings and the trust answer belong to the fixture too; what a test wants
 * the hub to load at start must be put there before its first call to hub().
 */
#include "receiver/MouseReceiver.h"

#include "support/HubFixture.h"
#include "support/PairingWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Poster = test::RecordingPoster;

// The central the fixture's settings name as the paired one; reads and batches under this id are
// the ones that can be accepted.
const QUuid watch = test::pairedWatch;
// A central that is not paired. Its text is lower case, so the pairing test can tell that the hub
// stores an upper-case form.
const QUuid otherWatch = QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));

// Takes the place of the radio. The hub owns it through a unique_ptr, so it keeps its counts in
// the test's own variables, where they can be read without reaching into the hub.
class CountingBluetooth final : public BluetoothReceiver {
 public:
  CountingBluetooth(MouseReceiver& hub, int& starts, int& resets) : hub_(hub), starts_(starts), resets_(resets) {}
  void start() override {
    ++starts_;
    // A status with a recognisable text, set from inside start(), shows whether the hub overwrites
    // what the radio reported while starting.
    hub_.setStatus(ReceiverStatus::Kind::serviceError, "radio says hello");
  }
  void resetPairingState() override { ++resets_; }

 private:
  MouseReceiver& hub_;
  int& starts_;
  int& resets_;
};

// Adds counters for the radio and asserting set-up steps to the shared fixture. The fixture is a
// protected base, so test bodies use hub(), send(), packet() and poster as their own members.
class MouseReceiverTests : public ::testing::Test, protected test::HubFixture {
 protected:
  MouseReceiverTests()
      : HubFixture({.bluetooth = [this](MouseReceiver& hub) {
          // Bases are initialised before members, so the counters named here do not exist yet when
          // this lambda is made. Capturing this is fine as long as the lambda first runs after
          // construction; run earlier, its counts would be overwritten by the members' initial
          // zeros.
          return std::make_unique<CountingBluetooth>(hub, bluetoothStarts, pairingResets);
        }}) {}

  // The watch's side of a session: reads the nonce, derives the same keys.
  void openSession(const QUuid& central = watch) { ASSERT_TRUE(HubFixture::openSession(central)); }

  // Leaves a live session with control on, as most command tests need. A failed ASSERT returns
  // from this helper alone: the test is marked as failed, but its body still runs on.
  void armSession() {
    openSession();
    ASSERT_TRUE(send({packet(MouseCommand::arm)}));
    ASSERT_TRUE(hub().armed());
  }

  int bluetoothStarts = 0;
  int pairingResets = 0;
};

using Kind = ReceiverStatus::Kind;
const ReceiverStatus ready{ReceiverStatus::Kind::ready};
const ReceiverStatus controlling{ReceiverStatus::Kind::controlling};

// A batch without commands still counts as a sign of life: it is accepted, replaces the
// disconnected status with ready, and hands the poster its settings before the reset. Neither call
// is an input event, so eventCount stays 0.
TEST_F(MouseReceiverTests, emptyBatch_pushesSettingsAndResetsOnly) {
  openSession();
  hub().setStatus(ReceiverStatus::Kind::watchDisconnected);
  EXPECT_TRUE(send({}));
  ASSERT_EQ(poster->calls.size(), 2u);
  // The defaults: pointer sensitivity 1.4, vertical sensitivity 1.0, neither direction reversed.
  // Many expected moves below follow from the 1.4.
  EXPECT_EQ(poster->calls[0], Poster::Call(Poster::Configure{1.4, 1.0, false, false}));
  EXPECT_EQ(poster->calls[1], Poster::Call(Poster::Reset{}));
  EXPECT_EQ(hub().eventCount(), 0);
  EXPECT_EQ(hub().status(), ready);
}

TEST_F(MouseReceiverTests, batchFromAnotherCentralOrWithoutSession_isDropped) {
  // Called for its effect: it builds the hub, so that whatever construction tells the poster is
  // cleared on the next line and cannot be taken for the work of a refused batch.
  hub();
  poster->calls.clear();
  EXPECT_FALSE(hub().handleCommands({}, watch, now));
  EXPECT_EQ(hub().metrics().dropped, 1);
  openSession();
  // The packet is properly sealed for the live session; only the central delivering it is wrong.
  // Holding a valid packet is therefore not enough, the sender has to be the session's central.
  EXPECT_FALSE(send({packet(MouseCommand::arm)}, otherWatch));
  EXPECT_EQ(hub().metrics().dropped, 2);
  EXPECT_TRUE(poster->calls.empty());
  EXPECT_FALSE(hub().armed());
}

// Commands take effect in the order they stand in the batch. A move ahead of the arm is accepted
// but swallowed, and adds nothing to eventCount, while the batch as a whole still succeeds.
TEST_F(MouseReceiverTests, armOrderInsideBatch_decidesWhetherTheMovePasses) {
  openSession();
  EXPECT_TRUE(send({packet(MouseCommand::move, 5, 5), packet(MouseCommand::arm)}));
  EXPECT_TRUE(poster->posted().empty());
  EXPECT_TRUE(hub().armed());
  EXPECT_EQ(hub().status(), controlling);
  EXPECT_EQ(hub().eventCount(), 0);

  EXPECT_TRUE(send({packet(MouseCommand::disarm), packet(MouseCommand::arm), packet(MouseCommand::move, 3, -2)}));
  // At sensitivity 1.4 the move (3, -2) becomes (4.2, -2.8). The whole part is posted, cut towards
  // zero, giving (4, -2). The release that the disarm causes and the move make the two events.
  EXPECT_EQ(poster->posted(), (std::vector<InputAction>{action::ReleaseAll{}, action::Move{4, -2}}));
  EXPECT_EQ(hub().eventCount(), 2);
}

// A batch is all or nothing: its packets are checked before the first of them has any effect, so
// one replayed packet in third place also undoes the good ones ahead of it.
TEST_F(MouseReceiverTests, replayInTheMiddle_rejectsTheWholeBatch) {
  armSession();
  const Bytes early = packet(MouseCommand::move, 1, 1);
  ASSERT_TRUE(send({early}));
  const std::int64_t receivedBefore = hub().metrics().received;
  // The packets are built in this order before sending, so each has its own place in the sender's
  // sequence, after early. That lets the test send some of them twice and leave others out.
  const Bytes first = packet(MouseCommand::move, 1, 0);
  const Bytes second = packet(MouseCommand::disarm);
  const Bytes fourth = packet(MouseCommand::move, 2, 0);
  const Bytes fifth = packet(MouseCommand::move, 3, 0);

  EXPECT_FALSE(send({first, second, early, fourth, fifth}));
  // Checking stops at the replay: first, second and early are counted as received, fourth and
  // fifth are never looked at.
  EXPECT_EQ(hub().metrics().received - receivedBefore, 3);
  EXPECT_EQ(hub().metrics().duplicates, 1);
  // The accepted batch before this one posted a move, yet the list is empty: it holds what the
  // last send caused, and a rejected batch does not even pass on the settings.
  EXPECT_TRUE(poster->calls.empty());
  EXPECT_TRUE(hub().armed()) << "the disarm inside the rejected batch never happened";

  // Had the gate remembered packets while still checking, first would now be refused as a
  // duplicate. They may be recorded only once the whole batch has passed. The gaps left by second
  // and early do no harm.
  EXPECT_TRUE(send({first, fourth})) << "the rejected batch left no trace in the replay gate";
  EXPECT_EQ(poster->posted().size(), 2u);
}

TEST_F(MouseReceiverTests, failedAuthentication_countsProtocolError) {
  armSession();
  Bytes forged = packet(MouseCommand::move, 9, 9);
  // One flipped bit in the last byte is enough to make authentication fail.
  forged.back() ^= 1;
  EXPECT_FALSE(send({packet(MouseCommand::move, 1, 1), forged}));
  // The batch holds two packets but counts as one drop and one error, and its valid first move is
  // lost with it.
  EXPECT_EQ(hub().metrics().dropped, 1);
  EXPECT_EQ(hub().metrics().errors, 1);
  EXPECT_EQ(hub().metrics().errorCodes.at("protocol_error"), 1);
  EXPECT_TRUE(poster->calls.empty());
  // Three bytes are no packet at all; that raises the same error count as a failed authentication.
  EXPECT_FALSE(send({Bytes{1, 2, 3}}));
  EXPECT_EQ(hub().metrics().errors, 2);
}

// Aiming and both ends of a drag are refused when they carry no timestamp. The hub is armed and
// each batch starts with a good move, so a batch applied by halves would show up as a posted move.
TEST_F(MouseReceiverTests, stampedOnlyCommandWithoutTimestamp_rejectsBatch) {
  armSession();
  for (const auto command : {MouseCommand::aim, MouseCommand::dragStart, MouseCommand::dragEnd}) {
    EXPECT_FALSE(send({packet(MouseCommand::move, 1, 1), packet(command)}));
    EXPECT_TRUE(poster->calls.empty());
  }
}

TEST_F(MouseReceiverTests, clicks_areTimedOnlyWithATimestamp) {
  armSession();
  // The fourth argument is the timestamp. Zero is a real one and gives a timed click, whereas
  // leaving it out gives a plain click, so code must test for presence and not for a nonzero
  // value.
  EXPECT_TRUE(send({packet(MouseCommand::leftClick, 0, 0, 0), packet(MouseCommand::leftClick),
                    packet(MouseCommand::rightClick, 0, 0, 77)}));
  EXPECT_EQ(poster->posted(),
            (std::vector<InputAction>{action::TimedClick{false, 0}, action::LeftClick{}, action::TimedClick{true, 77}}));
}

TEST_F(MouseReceiverTests, disarm_postsReleaseAllAndResets) {
  armSession();
  // At 0.5 a move of 1 yields half a unit: nothing whole to post, and 0.5 kept as the remainder
  // that the disarm has to clear.
  hub().setPointerSensitivity(0.5);
  ASSERT_TRUE(send({packet(MouseCommand::move, 1, 0)}));
  ASSERT_NE(hub().pointerAdjustment().remainderX, 0);
  // A baseline, so that the test does not depend on whether the half-unit move counted as an
  // event.
  const qint64 before = hub().eventCount();
  EXPECT_TRUE(send({packet(MouseCommand::disarm)}));
  // The order matters: the settings first, then the release of whatever is held, then the reset.
  // The release is the one input action among the three, hence one more event.
  EXPECT_EQ(poster->calls, (std::vector<Poster::Call>{Poster::Configure{0.5, 1.0, false, false},
                                                      InputAction(action::ReleaseAll{}), Poster::Reset{}}));
  EXPECT_EQ(hub().eventCount(), before + 1);
  EXPECT_FALSE(hub().armed());
  EXPECT_EQ(hub().pointerAdjustment().remainderX, 0);
  EXPECT_EQ(hub().status(), ready);
}

TEST_F(MouseReceiverTests, threeSecondsOfSilence_lapseOnTheNextHeartbeat) {
  armSession();
  // Exactly three seconds already count as silence. The lapse is judged before the batch can renew
  // anything, so the heartbeat is accepted but does not rescue control.
  now += 3s;
  EXPECT_TRUE(send({packet(MouseCommand::heartbeat)}));
  EXPECT_FALSE(hub().armed());
  EXPECT_EQ(poster->calls.back(), Poster::Call(Poster::Reset{}));
  EXPECT_EQ(hub().status(), ready);
  now += 100ms;
  // After a lapse the session lives on and the move is accepted, but it goes nowhere until the
  // watch sends arm again.
  EXPECT_TRUE(send({packet(MouseCommand::move, 1, 1)}));
  EXPECT_TRUE(poster->posted().empty());
  EXPECT_TRUE(send({packet(MouseCommand::arm), packet(MouseCommand::move, 1, 1)}));
  EXPECT_EQ(poster->posted().size(), 1u);
}

// The timer's way to the same lapse, without a batch. It resets the poster but leaves the
// pointer's fraction alone, unlike a disarm sent by the watch, which clears it.
TEST_F(MouseReceiverTests, expiryTimerWork_lapsesSilentControlButKeepsRemainders) {
  armSession();
  hub().setPointerSensitivity(0.5);
  ASSERT_TRUE(send({packet(MouseCommand::move, 1, 0)}));
  poster->calls.clear();
  // 2900 ms is inside the limit and must have no effect at all; the further 100 ms reach exactly
  // 3000 ms, where control ends.
  now += 2900ms;
  hub().expireInactiveControl();
  EXPECT_TRUE(hub().armed());
  EXPECT_TRUE(poster->calls.empty());
  now += 100ms;
  hub().expireInactiveControl();
  EXPECT_FALSE(hub().armed());
  // A reset alone: without a batch no settings are passed on, and no ReleaseAll is posted.
  EXPECT_EQ(poster->calls, (std::vector<Poster::Call>{Poster::Reset{}}));
  EXPECT_EQ(hub().pointerAdjustment().remainderX, 0.5);
}

// The check for a silent watch runs only while control could lapse, so an
// idle receiver does not wake every second.
TEST_F(MouseReceiverTests, silenceCheck_runsOnlyWhileControlCouldLapse) {
  EXPECT_FALSE(hub().watchingForSilence()) << "at start";
  openSession();
  EXPECT_FALSE(hub().watchingForSilence()) << "a session, not armed";
  ASSERT_TRUE(send({packet(MouseCommand::arm)}));
  EXPECT_TRUE(hub().watchingForSilence()) << "armed";
  now += 3s;
  hub().expireInactiveControl();
  EXPECT_FALSE(hub().armed());
  EXPECT_FALSE(hub().watchingForSilence()) << "lapsed";
  // No new session is opened first: a lapse takes away control, not the session, so the old keys
  // still serve.
  ASSERT_TRUE(send({packet(MouseCommand::arm)}));
  EXPECT_TRUE(hub().watchingForSilence()) << "armed again";
  hub().setArmed(false, now);
  EXPECT_FALSE(hub().watchingForSilence()) << "disarmed";
}

// Trust is checked every second while it matters (armed, or not yet
// granted), less often while an idle receiver holds it.
TEST_F(MouseReceiverTests, trustChecks_everySecondWhileItMatters) {
  using Hub = MouseReceiver;
  openSession();
  EXPECT_EQ(hub().trustCheckInterval(), Hub::trustCheckWhileIdle);
  ASSERT_TRUE(send({packet(MouseCommand::arm)}));
  EXPECT_EQ(hub().trustCheckInterval(), Hub::trustCheckWhileItMatters);
  hub().setArmed(false, now);
  EXPECT_EQ(hub().trustCheckInterval(), Hub::trustCheckWhileIdle);
  // Changing the answer alone tells the hub nothing; request() asks again and passes the result
  // on. The hub is not armed here, so the short interval comes from the missing trust alone.
  trust->answer = {false, "no display"};
  permission.request();
  EXPECT_EQ(hub().trustCheckInterval(), Hub::trustCheckWhileItMatters);
}

// A session can be opened without trust. It is arming that is refused, and the refusal rejects the
// batch carrying it.
TEST_F(MouseReceiverTests, armWithoutTrust_rejectsBatch) {
  trust->answer = {false, "no display"};
  permission.request();
  openSession();
  EXPECT_FALSE(send({packet(MouseCommand::arm)}));
  EXPECT_FALSE(hub().armed());
}

TEST_F(MouseReceiverTests, lostTrust_disarmsAndSaysSo) {
  armSession();
  trust->answer = {false, "no display"};
  permission.request();
  EXPECT_FALSE(hub().accessibilityGranted());
  EXPECT_FALSE(hub().armed());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::accessibilityRequired});
  trust->answer = {true, {}};
  // The return of trust restores the grant but not control: the watch must ask again, or the
  // pointer could start moving without anyone having armed it.
  permission.request();
  EXPECT_TRUE(hub().accessibilityGranted());
  EXPECT_FALSE(hub().armed()) << "trust coming back does not re-arm";
}

TEST_F(MouseReceiverTests, secondNonceRead_endsTheFirstSession) {
  armSession();
  // Sealed under the first session's keys, so it has to be made before openSession() replaces
  // them. Sent afterwards it fails authentication and counts as a protocol error, not as a
  // duplicate.
  const Bytes oldSessionPacket = packet(MouseCommand::move, 1, 1);
  openSession();
  EXPECT_FALSE(hub().armed());
  EXPECT_EQ(hub().status(), ready);
  EXPECT_FALSE(send({oldSessionPacket}));
  EXPECT_EQ(hub().metrics().errorCodes.at("protocol_error"), 1);
  // Packets made after the second read use the new keys and pass, so the error above came from the
  // old session and not from a broken new one.
  EXPECT_TRUE(send({packet(MouseCommand::arm), packet(MouseCommand::move, 1, 1)}));
}

// The refused read changes what the screen says, but must not touch the session: otherwise a
// stranger could stop the paired watch's control merely by reading.
TEST_F(MouseReceiverTests, readByUnpairedCentral_isRefusedAndLeavesTheSession) {
  armSession();
  EXPECT_FALSE(hub().sessionNonce(otherWatch).has_value());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingRequired});
  EXPECT_TRUE(hub().armed());
  EXPECT_EQ(hub().centralID(), watch);
}

TEST_F(MouseReceiverTests, readWithoutStoredCredential_isRefused) {
  // Emptied before the first call to hub(), because the store is read as the hub starts and a
  // later change would go unnoticed.
  stored.value.reset();
  EXPECT_FALSE(hub().sessionNonce(watch).has_value());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingRequired});
  EXPECT_FALSE(hub().paired());
}

// A store that could not be read counts as holding nothing, and is read
// again at the next status read.
TEST_F(MouseReceiverTests, storeThatCouldNotBeRead_isReadAgainAtTheNextStatusRead) {
  const Bytes good = *stored.value;
  stored.value = Bytes(3, 0);  // no credential: the read fails
  EXPECT_FALSE(hub().sessionNonce(watch).has_value());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingRequired});
  EXPECT_FALSE(hub().paired());
  // Lets the read asked for above finish on the bad bytes. Without the wait it might still be
  // under way when the good ones are put in.
  ASSERT_TRUE(settle());
  stored.value = good;
  EXPECT_FALSE(hub().sessionNonce(watch).has_value()) << "this read asks the store again";
  ASSERT_TRUE(settle());
  EXPECT_TRUE(hub().paired());
  openSession();
  // One read at start and one for each of the two refused status reads. The session that opened
  // used what the third had brought and asked for no more.
  EXPECT_EQ(stored.loads, 3);
}

// The credential is still in the store, but without a readable id there is no central to compare
// with, so even the right watch is turned away and has to pair anew.
TEST_F(MouseReceiverTests, storedPairedCentralThatIsNoUuid_refusesEveryRead) {
  defaults.setValue(MacPairingController::pairedCentralDefaultsKey, "not a uuid");
  EXPECT_FALSE(hub().pairedCentralID().has_value());
  EXPECT_FALSE(hub().sessionNonce(watch).has_value());
}

TEST_F(MouseReceiverTests, disconnect_onlyEndsTheSessionOfThatCentral) {
  armSession();
  // A disconnect names its central and is ignored unless that is the session's own; another device
  // leaving must not stop the watch in control.
  hub().disconnect(otherWatch);
  EXPECT_TRUE(hub().armed());
  EXPECT_EQ(hub().status(), controlling);
  hub().disconnect(watch);
  EXPECT_FALSE(hub().sessionConnected());
  EXPECT_FALSE(hub().armed());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::watchDisconnected});
  EXPECT_FALSE(send({packet(MouseCommand::move, 1, 1)}));
}

// Turning control off is carried out even when it is off already, so a caller can rely on the
// poster being reset without asking for the state first.
TEST_F(MouseReceiverTests, setArmedFalse_onUnarmedHubStillResets) {
  openSession();
  poster->calls.clear();
  hub().setArmed(false, now);
  EXPECT_EQ(poster->calls, (std::vector<Poster::Call>{Poster::Reset{}}));
}

// Control that Escape could not stop is not offered.
TEST_F(MouseReceiverTests, withoutAListeningEscapeStop_armIsRefusedAndControlEnds) {
  armSession();
  hub().setEmergencyStopReady(false);
  EXPECT_FALSE(hub().armed());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::escapeWaiting});
  EXPECT_FALSE(send({packet(MouseCommand::arm)}));
  EXPECT_FALSE(hub().armed());

  // The session outlasts the wait, but control does not come back by itself: the watch has to send
  // a new arm.
  hub().setEmergencyStopReady(true);
  EXPECT_TRUE(send({packet(MouseCommand::arm), packet(MouseCommand::move, 2, 0)}));
  EXPECT_TRUE(hub().armed());
  EXPECT_EQ(poster->posted().size(), 1u);
}

// A status naming a state that passes gives way when it passes, to what was
// said before it (brought up to date about control); a lasting status set
// meanwhile stays.
class PassingStatusTests;

// One row of the table: what to do to a fresh hub and the kind of status it must end with. The
// name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct PassingStatusCase {
  const char* name;
  std::function<void(PassingStatusTests&)> steps;
  ReceiverStatus::Kind expected;
};

// The steps are lambdas outside any class and cannot reach protected members, so the using
// declarations make the ones they need public.
class PassingStatusTests : public MouseReceiverTests, public ::testing::WithParamInterface<PassingStatusCase> {
 public:
  using HubFixture::hub;
  using HubFixture::packet;
  using HubFixture::send;
  using MouseReceiverTests::armSession;
  using MouseReceiverTests::openSession;
  void escape(bool listening) { hub().setEmergencyStopReady(listening); }
  // Sets the answer and then has it asked for, since the hub hears of trust through the request.
  void access(bool granted) {
    trust->answer = {granted, granted ? std::string() : std::string("no display")};
    permission.request();
  }
};

TEST_P(PassingStatusTests, statusAfterTheStatePasses) {
  // An ASSERT that fails inside the steps leaves the lambda only; the check of the final status
  // still runs and may report a second failure.
  GetParam().steps(*this);
  EXPECT_EQ(hub().status().kind, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PassingStatusTests,
    ::testing::Values(
        PassingStatusCase{"escapeWaitsAndListensAgain_inASession",
                          [](PassingStatusTests& test) {
                            test.openSession();
                            test.escape(false);
                            // Without this check the case would also pass if the status had never
                            // changed, since it starts and ends as ready.
                            ASSERT_EQ(test.hub().status().kind, Kind::escapeWaiting);
                            test.escape(true);
                          },
                          Kind::ready},
        PassingStatusCase{"escapeWaitsWhileControlling_controlEndedAndSaysReady",
                          [](PassingStatusTests& test) {
                            // The status being replaced is controlling, but control ended with the
                            // stop. Giving the old words back unchanged would be false, so ready
                            // is expected.
                            test.armSession();
                            test.escape(false);
                            test.escape(true);
                          },
                          Kind::ready},
        PassingStatusCase{"escapeWaitsBeforeAnyWatch_backToWaitingForTheWatch",
                          [](PassingStatusTests& test) {
                            test.hub().setStatus(Kind::waitingForWatch);
                            test.escape(false);
                            test.escape(true);
                          },
                          Kind::waitingForWatch},
        PassingStatusCase{"accessLostAndGrantedAgain",
                          [](PassingStatusTests& test) {
                            test.openSession();
                            test.access(false);
                            ASSERT_EQ(test.hub().status().kind, Kind::accessibilityRequired);
                            test.access(true);
                          },
                          Kind::ready},
        PassingStatusCase{"accessGrantedWhileEscapeStillWaits_saysEscapeWaits",
                          [](PassingStatusTests& test) {
                            test.openSession();
                            test.escape(false);
                            test.access(false);
                            // Two passing states overlap. Trust is back, but Escape is still not
                            // listening, so the status falls back to that wait and not to ready.
                            test.access(true);
                          },
                          Kind::escapeWaiting},
        PassingStatusCase{"bothPassed",
                          [](PassingStatusTests& test) {
                            test.openSession();
                            test.escape(false);
                            test.access(false);
                            test.access(true);
                            // With both states gone the status must return to what was said before
                            // the first of them; keeping just the last one replaced would leave
                            // escapeWaiting on screen.
                            test.escape(true);
                          },
                          Kind::ready},
        PassingStatusCase{"watchLeftMeanwhile_thatStays",
                          [](PassingStatusTests& test) {
                            test.openSession();
                            test.escape(false);
                            // The disconnect sets a lasting status during the wait. Listening
                            // again must not bring back the ready from before, as there is no
                            // session left.
                            test.hub().disconnect(watch);
                            test.escape(true);
                          },
                          Kind::watchDisconnected},
        PassingStatusCase{"armedAgainAfterItPassed_saysControlling",
                          [](PassingStatusTests& test) {
                            test.openSession();
                            test.escape(false);
                            test.escape(true);
                            ASSERT_TRUE(test.send({test.packet(MouseCommand::arm)}));
                          },
                          Kind::controlling}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A session with no global keys still offers control; that Escape cannot
// stop it is told beside the status, which keeps telling the connection,
// however often the stop is installed again.
TEST_F(MouseReceiverTests, withNoGlobalKeySource_armIsAllowed_statusStays_escapeToldApart) {
  openSession();
  int escapeNews = 0;
  QObject::connect(&hub(), &MouseReceiver::escapeStopChanged, [&] { ++escapeNews; });
  // Unavailable differs from not ready: setEmergencyStopReady(false) takes control away and blocks
  // arming, while this value allows both and is reported through escapeUnavailable() and its own
  // signal.
  hub().setEscapeStop(MouseReceiver::EscapeStop::unavailable);
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::ready});
  EXPECT_TRUE(hub().escapeUnavailable());
  EXPECT_EQ(escapeNews, 1);
  EXPECT_TRUE(send({packet(MouseCommand::arm), packet(MouseCommand::move, 2, 0)}));
  EXPECT_TRUE(hub().armed());
  // The same news again while armed: it must neither end control nor replace the controlling
  // status.
  hub().setEscapeStop(MouseReceiver::EscapeStop::unavailable);
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::controlling});
  EXPECT_EQ(poster->posted().size(), 1u);

  hub().disconnect(watch);
  hub().setEscapeStop(MouseReceiver::EscapeStop::unavailable);
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::watchDisconnected});
  hub().setEscapeStop(MouseReceiver::EscapeStop::listening);
  EXPECT_FALSE(hub().escapeUnavailable());
}

// Another program holds one keyboard: Escape on the others still stops
// control, so arming stays allowed, and the held ones are named beside the
// status for as long as they are held, through control too; the status
// keeps telling the session.
TEST_F(MouseReceiverTests, someKeyboardsHeld_armIsAllowedAndTheHeldOnesNamedBesideTheStatus) {
  openSession();
  int escapeNews = 0;
  QObject::connect(&hub(), &MouseReceiver::escapeStopChanged, [&] { ++escapeNews; });
  hub().setHeldKeyboards({"Keyboard B", "Keyboard C"});
  EXPECT_EQ(hub().status(), ready);
  // The names are joined with a comma and a space, in the order given.
  EXPECT_EQ(hub().heldWhileOthersListen(), "Keyboard B, Keyboard C");
  EXPECT_EQ(escapeNews, 1);
  EXPECT_TRUE(send({packet(MouseCommand::arm), packet(MouseCommand::move, 2, 0)}));
  EXPECT_TRUE(hub().armed());
  EXPECT_EQ(poster->posted().size(), 1u);
  EXPECT_EQ(hub().status(), controlling);
  hub().setHeldKeyboards({"Keyboard C"});
  EXPECT_EQ(hub().heldWhileOthersListen(), "Keyboard C");
  hub().setHeldKeyboards({});
  EXPECT_EQ(hub().heldWhileOthersListen(), "");
  EXPECT_EQ(hub().status(), controlling);
  EXPECT_TRUE(hub().armed());

  // Every keyboard held: the status says so, not the line beside it.
  hub().setHeldKeyboards({"Keyboard B"});
  // The line depends on two things, held keyboards and a stop that still listens. Once the stop is
  // gone the line is empty, although the list still has a name in it.
  hub().setEmergencyStopReady(false);
  EXPECT_EQ(hub().heldWhileOthersListen(), "");
}

// Every keyboard held: nothing can stop control with Escape, so it ends and
// arming waits, naming the keyboard; once it is let go the session goes on.
TEST_F(MouseReceiverTests, everyKeyboardHeld_controlEndsAndArmingWaitsUntilOneIsLetGo) {
  armSession();
  // The list comes before the loss of the stop, so the status can name the keyboard at once; with
  // an empty list the same loss reads as escapeWaiting.
  hub().setHeldKeyboards({"Keyboard B"});
  hub().setEmergencyStopReady(false);
  EXPECT_FALSE(hub().armed());
  EXPECT_EQ(hub().status(), (ReceiverStatus{Kind::escapeAllKeyboardsHeld, "Keyboard B"}));
  EXPECT_FALSE(send({packet(MouseCommand::arm)}));
  EXPECT_FALSE(hub().armed());

  hub().setHeldKeyboards({});
  hub().setEmergencyStopReady(true);
  EXPECT_EQ(hub().status(), ready);
  EXPECT_TRUE(send({packet(MouseCommand::arm), packet(MouseCommand::move, 2, 0)}));
  EXPECT_TRUE(hub().armed());
}

// Without a session the held keyboards leave other news alone; a wait for
// the keys gives back what it replaced when it ends.
TEST_F(MouseReceiverTests, heldKeyboardsWithoutASession_leaveOtherNewsAlone) {
  hub().setStatus(Kind::waitingForWatch);
  hub().setHeldKeyboards({"Keyboard B"});
  EXPECT_EQ(hub().status(), ReceiverStatus{Kind::waitingForWatch});
  hub().setEmergencyStopReady(false);
  EXPECT_EQ(hub().status(), (ReceiverStatus{Kind::escapeAllKeyboardsHeld, "Keyboard B"}));
  // The list empties while the stop is still not ready, so the status turns into the plain wait.
  // What was said before both, waitingForWatch, must survive this change to be given back at the
  // end.
  hub().setHeldKeyboards({});
  EXPECT_EQ(hub().status(), ReceiverStatus{Kind::escapeWaiting});
  hub().setEmergencyStopReady(true);
  EXPECT_EQ(hub().status(), ReceiverStatus{Kind::waitingForWatch});
}

TEST_F(MouseReceiverTests, start_createsBluetoothOnce) {
  hub().start();
  hub().start();
  // The second start() must not make or start another radio. The radio's own status is still there
  // afterwards, so neither call overwrote it.
  EXPECT_EQ(bluetoothStarts, 1);
  EXPECT_EQ(hub().status(), (ReceiverStatus{ReceiverStatus::Kind::serviceError, "radio says hello"}));
}

TEST_F(MouseReceiverTests, pairingExchange_marksThePairedCentral) {
  // Both halves of a pairing go, the credential in the store and the central's id in the settings,
  // before hub() loads them.
  stored.value.reset();
  defaults.remove(MacPairingController::pairedCentralDefaultsKey);
  EXPECT_FALSE(hub().paired());

  hub().startPairing();
  const std::string code = hub().pairingCode().toStdString();
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::enterCode});

  test::PairingWatch watchApp;
  // The exchange has two rounds: begin is answered with a challenge, and the response made from
  // the code on screen with complete. The status follows it from enterCode through confirmOnWatch
  // to pairingComplete.
  const auto challenge = pairing(watchApp.begin(), otherWatch);
  ASSERT_TRUE(challenge && challenge->type == PairingMessageType::challenge);
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::confirmOnWatch});

  const auto complete = pairing(watchApp.respond(code, *challenge), otherWatch);
  ASSERT_TRUE(complete && complete->type == PairingMessageType::complete);
  EXPECT_TRUE(hub().paired());
  EXPECT_TRUE(hub().pairingCode().isNull());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingComplete});
  // The id is stored without braces and in upper case. Code that compares this text directly, and
  // not as a QUuid, has to keep to that form.
  EXPECT_EQ(defaults.value(MacPairingController::pairedCentralDefaultsKey).toString(),
            otherWatch.toString(QUuid::WithoutBraces).toUpper());
  EXPECT_TRUE(hub().sessionNonce(otherWatch).has_value());
}

TEST_F(MouseReceiverTests, pairingMessages_refusedOrIgnored) {
  // No code on screen: refused, not counted, and the status stays.
  hub().setStatus(ReceiverStatus::Kind::watchDisconnected);
  const auto reject = pairing({PairingMessageType::begin, 42, Bytes(16)}, watch);
  ASSERT_TRUE(reject.has_value());
  // The answer repeats the id of the message, so the watch can match it to its request, and
  // carries no data.
  EXPECT_EQ(*reject, (PairingMessage{PairingMessageType::reject, 42, {}}));
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::watchDisconnected});

  hub().startPairing();
  // With a code on screen a begin with only three bytes counts as a failed attempt, so this time
  // the status does change.
  EXPECT_EQ(pairing({PairingMessageType::begin, 42, Bytes(3)}, watch),
            (PairingMessage{PairingMessageType::reject, 42, {}}));
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingFailed});

  hub().setStatus(ReceiverStatus::Kind::watchDisconnected);
  // These are the types the hub itself sends. Coming from a watch they get no answer, not even a
  // reject, and leave the status alone.
  for (const auto type : {PairingMessageType::challenge, PairingMessageType::complete, PairingMessageType::reject}) {
    EXPECT_FALSE(pairing({type, 1, Bytes(16)}, watch).has_value());
  }
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::watchDisconnected});
}

// A wrong code and a store that would not save are told apart, on screen
// and in the diagnostics.
TEST_F(MouseReceiverTests, wrongCodeAndUnsavedPairing_saySoAndCountApart) {
  stored.value.reset();
  hub().startPairing();
  const std::string code = hub().pairingCode().toStdString();
  test::PairingWatch watchApp;
  const auto challenge = pairing(watchApp.begin(), watch);
  ASSERT_TRUE(challenge.has_value());
  // The substitute is chosen so that it can never equal the real code, even if that happens to be
  // 000000.
  const auto wrong = pairing(watchApp.respond(code == "000000" ? "111111" : "000000", *challenge), watch);
  ASSERT_TRUE(wrong && wrong->type == PairingMessageType::reject);
  // The detail is the number of tries left: five are allowed and one is spent.
  EXPECT_EQ(hub().status(), (ReceiverStatus{ReceiverStatus::Kind::wrongCode, "4"}));

  stored.saveFailure = MacKeychainError::status(MacKeychainError::interactionNotAllowed);
  // The same challenge is answered a second time. Neither a wrong code nor a failed save ends the
  // attempt, which is why the third answer below can still complete it.
  const auto unsaved = pairing(watchApp.respond(code, *challenge), watch);
  ASSERT_TRUE(unsaved && unsaved->type == PairingMessageType::reject);
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingNotSaved});
  EXPECT_FALSE(hub().paired());
  EXPECT_EQ(hub().metrics().errorCodes, (std::map<std::string, std::int64_t, std::less<>>{
                                            {"pairing_not_saved", 1}, {"pairing_rejected", 1}}));

  stored.saveFailure.reset();
  const auto complete = pairing(watchApp.respond(code, *challenge), watch);
  ASSERT_TRUE(complete && complete->type == PairingMessageType::complete);
  EXPECT_TRUE(hub().paired());
}

TEST_F(MouseReceiverTests, startPairing_whileLocked_saysSo) {
  hub().startPairing();
  // Five malformed begins use up all the tries without a code ever being guessed. The next
  // startPairing() must then show no code.
  for (int i = 0; i < 5; ++i) pairing({PairingMessageType::begin, 0, Bytes(3)}, watch);
  hub().startPairing();
  EXPECT_TRUE(hub().pairingCode().isNull());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingLocked});
}

// The attempt belongs to the central whose begin it accepted: another
// central can neither answer it, count failures against it, nor replace
// the code on screen by reading the status.
TEST_F(MouseReceiverTests, pairingAttempt_isBoundToItsFirstCentral) {
  stored.value.reset();
  defaults.remove(MacPairingController::pairedCentralDefaultsKey);
  hub().startPairing();
  const std::string code = hub().pairingCode().toStdString();
  test::PairingWatch owner;
  test::PairingWatch stranger;
  // A nonce unlike the owner's, so that the stranger's begin cannot pass for a repeat of the first
  // one.
  stranger.nonce = Bytes(16, 0x77);

  // A response before any begin gets no answer and does not claim the attempt, so the owner can
  // still begin after it.
  EXPECT_FALSE(pairing({PairingMessageType::response, 1, Bytes(16)}, otherWatch).has_value());
  const auto challenge = pairing(owner.begin(), watch);
  ASSERT_TRUE(challenge.has_value());
  // Twice as many tries as would lock pairing, each with a begin and a response that even names
  // the right attempt. If one set of them counted, the owner could not finish below.
  for (int i = 0; i < 2 * 5; ++i) {
    EXPECT_FALSE(pairing(stranger.begin(), otherWatch).has_value());
    EXPECT_FALSE(pairing({PairingMessageType::response, challenge->pairingID, Bytes(16)},
                                            otherWatch)
                     .has_value());
  }
  EXPECT_FALSE(hub().sessionNonce(otherWatch).has_value());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::confirmOnWatch});
  EXPECT_EQ(hub().pairingCode().toStdString(), code);

  const auto complete = pairing(owner.respond(code, *challenge), watch);
  ASSERT_TRUE(complete && complete->type == PairingMessageType::complete);
  EXPECT_EQ(hub().pairedCentralID(), watch);
}

// Each status read of the watch starts a session; the store (a Secret
// Service round trip) is read once at start-up, and a new pairing or a
// reset replaces what was read.
TEST_F(MouseReceiverTests, sessionNonces_readTheStoreOnceUntilPairingChanges) {
  for (int i = 0; i < 3; ++i) openSession();
  // Three sessions, one read: each session gets its own nonce, but the keys come from the
  // credential already in memory.
  EXPECT_EQ(stored.loads, 1);

  resetPairing();
  EXPECT_FALSE(hub().sessionNonce(watch).has_value());
  hub().startPairing();
  test::PairingWatch watchApp;
  const auto challenge = pairing(watchApp.begin(), watch);
  ASSERT_TRUE(challenge.has_value());
  ASSERT_TRUE(pairing(watchApp.respond(hub().pairingCode().toStdString(), *challenge), watch));
  // The new watch's credential, not the one read before the reset.
  const auto nonce = hub().sessionNonce(watch);
  ASSERT_TRUE(nonce.has_value());
  // Built from the credential agreed in this pairing, so the batch authenticates only if the hub
  // derives its keys from that one too.
  test::WatchSender newWatch(watchApp.credential, *nonce);
  EXPECT_TRUE(send(newWatch.batch({{MouseCommand::arm}})));
  EXPECT_TRUE(hub().armed());
}

TEST_F(MouseReceiverTests, codeOnScreen_survivesAStatusReadByAnUnpairedCentral) {
  hub().startPairing();
  EXPECT_FALSE(hub().sessionNonce(otherWatch).has_value());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::enterCode});
  // The reset takes the code off the screen, and the same read that left the status alone before
  // may now say that pairing is needed.
  resetPairing();
  EXPECT_FALSE(hub().sessionNonce(otherWatch).has_value());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingRequired});
}

// A new watch's key replaces the old one: the old session ends at once.
TEST_F(MouseReceiverTests, pairingANewWatch_endsTheLiveSession) {
  armSession();
  hub().startPairing();
  test::PairingWatch newcomer;
  const auto challenge = pairing(newcomer.begin(), otherWatch);
  ASSERT_TRUE(challenge.has_value());
  ASSERT_TRUE(pairing(newcomer.respond(hub().pairingCode().toStdString(), *challenge), otherWatch));
  // Completing the exchange ends control, although it was another central that paired; the packet
  // sent next still uses the old session and is refused.
  EXPECT_FALSE(hub().armed());
  EXPECT_FALSE(hub().sessionConnected());
  EXPECT_FALSE(send({packet(MouseCommand::move, 5, 5)}));
  EXPECT_TRUE(poster->posted().empty());
}

TEST_F(MouseReceiverTests, lockoutThatCannotBeSaved_closesPairingAndSaysWhy) {
  hub().startPairing();
  const std::string code = hub().pairingCode().toStdString();
  const QString file = defaults.fileName();
  // The settings file is replaced by a directory of the same name, so the record of a failed try
  // cannot be written. Pairing then closes, since a limit on tries that is not stored would start
  // afresh with the next run.
  QFile::remove(file);
  ASSERT_TRUE(QDir().mkdir(file));  // the file's place is taken: every write fails
  test::PairingWatch watchApp;
  const auto challenge = pairing(watchApp.begin(), watch);
  ASSERT_TRUE(challenge.has_value());
  pairing(watchApp.respond(code == "000000" ? "111111" : "000000", *challenge), watch);
  const ReceiverStatus unavailable{ReceiverStatus::Kind::pairingUnavailable};
  EXPECT_EQ(hub().status(), unavailable);
  EXPECT_TRUE(hub().pairingCode().isEmpty());
  // Asking again does not open pairing either: while the count cannot be saved no code is shown.
  hub().startPairing();
  EXPECT_TRUE(hub().pairingCode().isEmpty());
  EXPECT_EQ(hub().status(), unavailable);
  ASSERT_TRUE(QDir().rmdir(file));
}

// A reset ends control before the store is asked: when the store then
// refuses, pairing stays but the watch's next move is not posted; the
// watch may start a new session under the credential read back.
TEST_F(MouseReceiverTests, resetPairing_whoseDeletionFails_keepsPairingButEndsControl) {
  // Starts the radio, so that there is an object whose resetPairingState() can be counted.
  hub().start();
  armSession();
  stored.removeFailure = MacKeychainError::status(MacKeychainError::authFailed);
  resetPairing();
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::resetFailed});
  // The radio's pairing state is reset even though the store refused the deletion.
  EXPECT_EQ(pairingResets, 1);
  EXPECT_TRUE(hub().paired());
  EXPECT_EQ(hub().pairedCentralID(), watch);
  EXPECT_FALSE(hub().armed());
  EXPECT_FALSE(hub().sessionConnected());
  EXPECT_FALSE(send({packet(MouseCommand::move, 5, 5)}));
  EXPECT_TRUE(poster->posted().empty());

  // The credential was dropped from memory and is read from the store again; the watch can open a
  // session only after that read has finished.
  ASSERT_TRUE(settle());
  openSession();
  EXPECT_TRUE(send({packet(MouseCommand::arm), packet(MouseCommand::move, 2, 0)}));
  EXPECT_EQ(poster->posted().size(), 1u);
}

// A reset that succeeds clears every place that holds pairing: the live session, the central's id
// in memory and in the settings, and the credential in the store.
TEST_F(MouseReceiverTests, resetPairing_forgetsEverything) {
  armSession();
  resetPairing();
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingReset});
  EXPECT_FALSE(hub().paired());
  EXPECT_FALSE(hub().sessionConnected());
  EXPECT_FALSE(hub().pairedCentralID().has_value());
  EXPECT_FALSE(defaults.contains(MacPairingController::pairedCentralDefaultsKey));
  EXPECT_FALSE(stored.value.has_value());
}

TEST_F(MouseReceiverTests, settings_defaultsAndCorruptValues) {
  // Put in before the hub is built, as text. A number that cannot be read falls back to its
  // default, 1.4 here, while "1.75" is taken as it stands; "garbage" and "0" both load as false.
  defaults.setValue(MouseReceiver::pointerSensitivityKey, "fast");
  defaults.setValue(MouseReceiver::verticalSensitivityKey, "1.75");
  defaults.setValue(MouseReceiver::reverseVerticalKey, "garbage");
  defaults.setValue(MouseReceiver::reverseHorizontalKey, "0");
  EXPECT_EQ(hub().pointerSensitivity(), 1.4);
  EXPECT_EQ(hub().verticalSensitivity(), 1.75);
  EXPECT_FALSE(hub().reverseHorizontal());
  EXPECT_FALSE(hub().reverseVertical());
  EXPECT_EQ(defaults.value(MouseReceiver::pointerSensitivityKey).toString(), "fast") << "loading writes nothing";
}

TEST_F(MouseReceiverTests, settings_storedUnboundedAndPassedToThePoster) {
  armSession();
  hub().setPointerSensitivity(10);
  EXPECT_EQ(defaults.value(MouseReceiver::pointerSensitivityKey).toDouble(), 10);
  EXPECT_TRUE(send({packet(MouseCommand::move, 2, 3)}));
  EXPECT_EQ(poster->calls.front(), Poster::Call(Poster::Configure{10, 1.0, false, false}));
  // The setting is kept and passed on as 10, but the move is scaled by 3: (2, 3) becomes (6, 9)
  // and not (20, 30). The limit belongs to the use of the value, not to its storage.
  EXPECT_EQ(poster->posted(), (std::vector<InputAction>{action::Move{6, 9}}));
}

TEST_F(MouseReceiverTests, settings_assignmentDropsRemainderAndSurvivesRestart) {
  armSession();
  hub().setPointerSensitivity(0.5);
  ASSERT_TRUE(send({packet(MouseCommand::move, 1, 1)}));
  ASSERT_EQ(hub().pointerAdjustment().remainderY, 0.5);
  // The fraction was gathered under the old settings and would be added to a move made under new
  // ones, so changing a setting drops it.
  hub().setReverseVertical(true);
  EXPECT_EQ(hub().pointerAdjustment().remainderY, 0);
  hub().setVerticalSensitivity(2);
  hub().setReverseHorizontal(true);
  defaults.sync();

  // The next hub() builds a new hub over the same settings, which stands for a restart of the
  // program.
  destroyHub();
  EXPECT_EQ(hub().pointerSensitivity(), 0.5);
  EXPECT_EQ(hub().verticalSensitivity(), 2);
  EXPECT_TRUE(hub().reverseHorizontal());
  EXPECT_TRUE(hub().reverseVertical());
}

TEST_F(MouseReceiverTests, changeSignals_fireOnEveryAssignment) {
  int statusChanges = 0;
  int armedChanges = 0;
  QObject::connect(&hub(), &MouseReceiver::statusChanged, [&] { ++statusChanges; });
  QObject::connect(&hub(), &MouseReceiver::armedChanged, [&] { ++armedChanges; });
  openSession();
  send({});
  send({});
  // Lower bounds, because the exact number of signals is not promised. Listeners must cope with
  // signals that bring no new value.
  EXPECT_GE(statusChanges, 3);
  EXPECT_GE(armedChanges, 2) << "armed was false all along and still announced";
}

TEST_F(MouseReceiverTests, aboutToQuit_shutsThePosterDown) {
  hub();
  // The signal is raised by name and runs its slots at once on this thread, so the hub's shutdown
  // can be seen without ending the application that other tests use.
  QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
  ASSERT_FALSE(poster->calls.empty());
  EXPECT_EQ(poster->calls.back(), Poster::Call(Poster::Shutdown{}));
}

}  // namespace
}  // namespace tavrin
