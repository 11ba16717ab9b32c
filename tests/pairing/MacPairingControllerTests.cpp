/*
 * Drives a MacPairingController through the pairing exchange and checks its replies, the news it
 * tells and what is left in the store and the settings file. The usual path is startAndBegin,
 * which shows a code and has the owner's begin accepted, then a response built by the watch and
 * passed to send, which runs the event loop until the reply is there. The news gathers in heard
 * across calls, so tests clear it before the step they judge; startPairing and reset clear it
 * themselves. Restarting puts a new controller on the same settings path and store state, which is
 * how persistence is tested. A second fixture holds the store at a gate to look at the controller
 * while a store operation is pending.
 */
#include "pairing/MacPairingController.h"

#include "PairingControllerFixture.h"
#include "support/BlockingCredentialStore.h"
#include "support/CredentialPrinting.h"
#include "support/InMemoryCredentialStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::ownerCentral;
using test::strangerCentral;
using News = PairingNews;

class MacPairingControllerTests : public ::testing::Test, protected test::PairingControllerFixture {
 protected:
  // The base is constructed before the member store, so the factory handed to it may only capture
  // this. It first runs in restart, called from the constructor body, when store exists.
  MacPairingControllerTests()
      : PairingControllerFixture([this] { return std::make_unique<test::InMemoryCredentialStore>(store); }) {
    restart();
  }

  // Reads through a second store object on the same state, so the answer does not come from the
  // controller. A failed load and an empty store both give nullopt.
  std::optional<PairingCredential> storedCredential() {
    const auto loaded = test::InMemoryCredentialStore(store).load();
    return loaded ? *loaded : std::nullopt;
  }

  // Kept here rather than in a store object because each restart makes a new one: the credential
  // has to outlive the controller. Tests also inject failures and count saves through it.
  test::InMemoryCredentialStore::State store;
};

TEST_F(MacPairingControllerTests, exchange_storesTheCredentialTheWatchDerivedAndThePairedCentral) {
  ASSERT_EQ(startPairing(), News::codeShown);
  // Copied now because the controller drops its code once pairing completes, and the watch needs
  // it to respond.
  const std::string code = controller->code().toStdString();
  ASSERT_EQ(code.size(), 6u);
  EXPECT_TRUE(std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }));

  const auto challenge = send(watch.begin());
  ASSERT_TRUE(challenge.has_value());
  EXPECT_EQ(challenge->type, PairingMessageType::challenge);
  EXPECT_NE(challenge->pairingID, 0u);
  EXPECT_EQ(challenge->payload.size(), PairingMessage::nonceLength);

  const auto complete = send(watch.respond(code, *challenge));
  EXPECT_EQ(complete, (PairingMessage{PairingMessageType::complete, challenge->pairingID, {}}));
  // startPairing emptied the list before asking for the code, so this is the whole story of one
  // pairing. confirmOnWatch belongs to the accepted begin; the response adds just its outcome.
  EXPECT_EQ(heard, (std::vector<News>{News::codeShown, News::confirmOnWatch, News::completed}));
  EXPECT_EQ(storedCredential(), watch.credential);
  EXPECT_EQ(watch.credential.pairingID, challenge->pairingID);
  EXPECT_TRUE(controller->paired());
  EXPECT_TRUE(controller->code().isNull());
  EXPECT_EQ(controller->pairedCentralID(), ownerCentral);
  // A success writes the paired central and nothing of the lockout.
  EXPECT_EQ(storedKeys(), QStringList{MacPairingController::pairedCentralDefaultsKey});

  const auto credential = controller->sessionCredential(ownerCentral);
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(credential->get(), watch.credential);
  EXPECT_EQ(controller->sessionCredential(strangerCentral).error(), MacPairingController::NoCredential::notPaired);
  // Both survive a restart.
  restart();
  EXPECT_TRUE(controller->paired());
  EXPECT_TRUE(controller->sessionCredential(ownerCentral).has_value());
}

// The second start comes while the first attempt is still open. The two codes are not compared,
// since six digits can repeat by chance; the pairing ID and the nonce have to differ.
TEST_F(MacPairingControllerTests, startPairing_again_replacesCodeNonceAndPairingID) {
  const auto [firstCode, firstChallenge] = startAndBegin();
  const auto [secondCode, secondChallenge] = startAndBegin();
  EXPECT_NE(secondChallenge.pairingID, firstChallenge.pairingID);
  EXPECT_NE(secondChallenge.payload, firstChallenge.payload);
  // The old response carries a pairing ID that is no longer current. It is rejected under that old
  // ID and leaves the second attempt open for the line below.
  EXPECT_EQ(send(watch.respond(firstCode, firstChallenge)), rejection(firstChallenge.pairingID));
  EXPECT_EQ(send(watch.respond(secondCode, secondChallenge))->type, PairingMessageType::complete);
}

TEST_F(MacPairingControllerTests, badBegin_countsOneFailureAndChangesNothingElse) {
  // One byte short of the 16 a nonce has, one byte over, and none.
  const Bytes nonces[] = {Bytes(15, 1), Bytes(17, 1), {}};
  int failures = 0;
  for (const auto& nonce : nonces) {
    SCOPED_TRACE(nonce.size());
    const auto [code, challenge] = startAndBegin();
    // Drops codeShown and confirmOnWatch, which startAndBegin left behind.
    heard.clear();
    EXPECT_EQ(send({PairingMessageType::begin, 7, nonce}), rejection(7));
    EXPECT_EQ(heard, std::vector<News>{News::failed});
    // The count runs on over the rounds, 1, 2, 3, because a completed pairing does not clear it.
    // Three stays below the five that lock, so each round can still open an attempt.
    EXPECT_EQ(storedFailures(), ++failures);
    // The watch nonce of the accepted begin still counts.
    EXPECT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  }
  // One save for each completed pairing: the bad begins did not reach the store.
  EXPECT_EQ(store.saves, static_cast<int>(std::size(nonces)));
}

// Only `begin` and `response` are the Mac's to take; the rest are ignored
// without a reply, a count or a word, as are messages of any central but
// the one whose begin opened the attempt.
TEST_F(MacPairingControllerTests, otherTypesAndOtherCentrals_areIgnored) {
  const auto [code, challenge] = startAndBegin();
  heard.clear();
  // Sent by the owner with the right pairing ID, so the type is the one thing left to ignore them
  // for.
  for (const auto type : {PairingMessageType::challenge, PairingMessageType::complete, PairingMessageType::reject}) {
    EXPECT_FALSE(send({type, challenge.pairingID, watch.nonce}).has_value());
  }
  test::PairingWatch stranger;
  stranger.nonce = Bytes(16, 0x77);
  // Twice the number of failures that locks, so pairing would be locked by the end if either
  // message counted.
  for (int i = 0; i < 2 * PairingLockout::maximumFailures; ++i) {
    EXPECT_FALSE(send(stranger.begin(), strangerCentral).has_value());
    // Even the right code for the owner's own challenge gets no answer here: the sending central
    // is judged before the content.
    EXPECT_FALSE(send(stranger.respond(code, challenge), strangerCentral).has_value());
  }
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(storedFailures(), 0);
  EXPECT_EQ(controller->code().toStdString(), code);
  EXPECT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  EXPECT_EQ(controller->pairedCentralID(), ownerCentral);
}

// With no code on screen there is nothing to guess: such messages are
// refused or ignored without counting, so a stranger cannot lock pairing.
TEST_F(MacPairingControllerTests, messagesWithoutAnAttempt_areNotCounted) {
  for (int i = 0; i < 2 * PairingLockout::maximumFailures; ++i) {
    // There is no attempt whose ID could be named, so the rejection carries 0.
    EXPECT_EQ(send(watch.begin()), rejection(0));
    // The refused begin above did not make its sender the owner, so this goes unanswered instead
    // of being rejected.
    EXPECT_FALSE(send({PairingMessageType::response, 1, Bytes(16)}).has_value()) << "no begin accepted: no owner";
  }
  EXPECT_TRUE(heard.empty());
  // Stricter than storedFailures, which gives 0 for a missing record too: nothing of a lockout was
  // written at all.
  EXPECT_EQ(storedLockout(), std::nullopt);
  const auto [code, challenge] = startAndBegin();
  const auto response = watch.respond(code, challenge);
  ASSERT_EQ(send(response)->type, PairingMessageType::complete);
  // After a success the attempt is over and has no owner.
  EXPECT_EQ(send(watch.begin()), rejection(0));
  EXPECT_FALSE(send(response).has_value());
  EXPECT_EQ(storedFailures(), 0);
  restart();
  EXPECT_EQ(startPairing(), News::codeShown);
}

TEST_F(MacPairingControllerTests, begin_ignoresItsPairingID) {
  ASSERT_EQ(startPairing(), News::codeShown);
  const auto first = send({PairingMessageType::begin, 12345, watch.nonce});
  // Same nonce, other ID. The whole messages are compared below, so a begin repeated within an
  // attempt must also bring back the same pairing ID and the same Mac nonce.
  const auto second = send({PairingMessageType::begin, 0, watch.nonce});
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, *second);
}

TEST_F(MacPairingControllerTests, badResponse_countsOneFailureAndTheAttemptStaysOpen) {
  // Each case turns a good response into one with a single defect. The good one is kept and sent
  // afterwards to show that the attempt survived.
  struct Case {
    const char* name;
    std::function<PairingMessage(PairingMessage good)> spoil;
  };
  const Case cases[] = {
      {"other pairing ID", [](PairingMessage m) { return PairingMessage{m.type, m.pairingID + 1, m.payload}; }},
      {"pairing ID 0", [](PairingMessage m) { return PairingMessage{m.type, 0, m.payload}; }},
      {"one code bit wrong",
       [](PairingMessage m) {
         // Index 5 is the last of the six bytes that are compared; a change from index 6 on would
         // be accepted, as the next test shows.
         m.payload[5] ^= 0x01;
         return m;
       }},
      {"five code bytes",
       [](PairingMessage m) {
         return PairingMessage{m.type, m.pairingID, Bytes(m.payload.begin(), m.payload.begin() + 5)};
       }},
      {"empty payload", [](PairingMessage m) { return PairingMessage{m.type, m.pairingID, {}}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [code, challenge] = startAndBegin();
    const auto good = watch.respond(code, challenge);
    const auto spoilt = c.spoil(good);
    heard.clear();
    // The rejection repeats the ID of the message, not that of the attempt: for "pairing ID 0" it
    // carries 0 although the challenge had another.
    EXPECT_EQ(send(spoilt), rejection(spoilt.pairingID));
    // The watch may simply send the code again: no reset is needed.
    EXPECT_EQ(heard, std::vector<News>{News::wrongCode});
    EXPECT_EQ(controller->attemptsLeft(), PairingLockout::maximumFailures - 1);
    EXPECT_EQ(storedFailures(), 1);
    EXPECT_FALSE(store.value.has_value());
    EXPECT_EQ(send(good)->type, PairingMessageType::complete);
    // Brings the count back to 0. Success leaves it standing, so without this the second case
    // would find 2 failures instead of 1, and the fifth would lock.
    ASSERT_TRUE(reset());
  }
}

TEST_F(MacPairingControllerTests, response_withTheRightSixBytesAndAnyTenAfter_isAccepted) {
  const auto [code, challenge] = startAndBegin();
  auto response = watch.respond(code, challenge);
  ASSERT_EQ(response.payload.size(), 16u);
  // Overwrites bytes 6 to 15 and leaves 0 to 5 as the watch made them.
  std::fill(response.payload.begin() + 6, response.payload.end(), 0xee);
  EXPECT_EQ(send(response)->type, PairingMessageType::complete);
}

TEST_F(MacPairingControllerTests, fiveFailures_lockEverythingButReset_acrossARestart) {
  // Four failures still allow a new code, and asking for one does not clear the count: the single
  // failure after it is the fifth and locks.
  failTimes(4);
  EXPECT_EQ(startPairing(), News::codeShown);
  failTimes(1);
  EXPECT_EQ(storedLockout(), PairingLockout::fromJson(R"({"failedAttempts":5,"isLocked":true})"));
  EXPECT_EQ(startPairing(), News::locked);
  EXPECT_TRUE(controller->code().isNull());

  restart();
  EXPECT_EQ(startPairing(), News::locked);
  // startPairing left its locked in the list; cleared so that the check below sees what the begin
  // alone adds.
  heard.clear();
  EXPECT_EQ(send(watch.begin()), rejection(0));
  // Refusals while locked are not failures, and with no code on screen
  // there is nothing new to say.
  EXPECT_EQ(storedFailures(), 5);
  EXPECT_TRUE(heard.empty());

  ASSERT_TRUE(reset());
  // A reset writes an empty record rather than removing the key: a missing one would read as
  // nullopt and not compare equal.
  EXPECT_EQ(storedLockout(), PairingLockout());
  restart();
  EXPECT_EQ(startPairing(), News::codeShown);
}

// The fifth failure locks inside the attempt: the code leaves the screen,
// what follows is refused, and only a reset reopens pairing.
TEST_F(MacPairingControllerTests, lockInsideAnAttempt_takesTheCodeAway_refusesEvenTheRightResponse) {
  const auto [code, challenge] = startAndBegin();
  heard.clear();
  failTimes(5);
  // The fifth failure is told as locked in place of failed, not in addition to it.
  EXPECT_EQ(heard, (std::vector<News>{News::failed, News::failed, News::failed, News::failed, News::locked}));
  EXPECT_TRUE(controller->code().isNull());
  heard.clear();
  // Rejected and not ignored: the locked attempt still knows its owner. The count below stays at
  // 5, since refusals under a lock add nothing.
  EXPECT_EQ(send(watch.respond(code, challenge)), rejection(challenge.pairingID));
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(store.value.has_value());
  EXPECT_EQ(storedFailures(), 5);
}

TEST_F(MacPairingControllerTests, success_leavesEarlierFailuresCounted) {
  failTimes(4);
  const auto [code, challenge] = startAndBegin();
  ASSERT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  EXPECT_EQ(storedFailures(), 4);
  // The success closed the attempt, so failTimes opens a new one first, which four failures still
  // allow. Its one bad begin makes 4 + 1 = 5.
  failTimes(1);
  EXPECT_EQ(startPairing(), News::locked);
}

// The watch had the right code: a store that would not save says so apart
// from a wrong code and costs the user none of their five attempts.
TEST_F(MacPairingControllerTests, refusedSave_isNotSavedUncountedAndTheResponseMayComeAgain) {
  // Leaves one failure to spare, so a refused save that counted by mistake would lock pairing at
  // once and the retry further down could not complete.
  failTimes(4);
  const auto [code, challenge] = startAndBegin();
  const auto response = watch.respond(code, challenge);
  store.saveFailure = MacKeychainError::status(MacKeychainError::interactionNotAllowed);
  heard.clear();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(send(response), rejection(challenge.pairingID));
  }
  EXPECT_EQ(heard, (std::vector<News>{News::notSaved, News::notSaved}));
  EXPECT_EQ(storedFailures(), 4);
  EXPECT_EQ(controller->code().toStdString(), code) << "the attempt stays open";
  EXPECT_FALSE(store.value.has_value());
  EXPECT_FALSE(controller->paired());

  // The very same response is good again once the store saves: neither the code nor the challenge
  // was used up by the refused tries.
  store.saveFailure.reset();
  ASSERT_EQ(send(response)->type, PairingMessageType::complete);
  EXPECT_EQ(storedCredential(), watch.credential);
}

TEST_F(MacPairingControllerTests, resetPairing_forgetsCredentialPairedCentralLockoutAndAttempt) {
  const auto [code, challenge] = startAndBegin();
  ASSERT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  // A new attempt on top of a finished pairing, so that the reset meets a credential, a paired
  // central, an open code and, after the next line, two failures all at once.
  startAndBegin();
  failTimes(2);
  int starting = 0;
  // Connected to the present controller object; a restart would replace it and drop this
  // connection.
  QObject::connect(controller.get(), &MacPairingController::resetStarting, [&] { ++starting; });
  ASSERT_TRUE(reset());
  EXPECT_EQ(starting, 1);
  EXPECT_FALSE(store.value.has_value());
  EXPECT_EQ(storedLockout(), PairingLockout());
  EXPECT_FALSE(controller->paired());
  EXPECT_FALSE(controller->pairedCentralID().has_value());
  // The key itself has to be gone, not merely hold an empty value.
  EXPECT_FALSE(settings->contains(MacPairingController::pairedCentralDefaultsKey));
  EXPECT_TRUE(controller->code().isNull());
  EXPECT_EQ(controller->sessionCredential(ownerCentral).error(), MacPairingController::NoCredential::notPaired);
  EXPECT_EQ(send(watch.begin()), rejection(0)) << "the attempt is gone";
  EXPECT_EQ(storedFailures(), 0);
}

TEST_F(MacPairingControllerTests, resetPairing_whoseDeletionFails_leavesEverythingUntouched) {
  const auto refusal = MacKeychainError::status(MacKeychainError::authFailed);
  const auto [code, challenge] = startAndBegin();
  ASSERT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  // Set after the pairing, so there is a credential whose removal can be refused.
  store.removeFailure = refusal;

  // An attempt in progress survives the failed reset.
  const auto [code2, challenge2] = startAndBegin();
  failTimes(1);
  EXPECT_FALSE(reset());
  // Nothing but the refusal is told; reset cleared the earlier news itself.
  EXPECT_EQ(heard, std::vector<News>{News::resetRefused});
  EXPECT_EQ(storedFailures(), 1);
  EXPECT_TRUE(controller->paired());
  EXPECT_EQ(controller->pairedCentralID(), ownerCentral);
  ASSERT_EQ(send(watch.respond(code2, challenge2))->type, PairingMessageType::complete);

  // So does the lock.
  failTimes(4);
  // The one failure from before outlived both the refused reset and the completed pairing, so the
  // four just made bring it to 1 + 4 = 5 and the lock is on.
  EXPECT_FALSE(reset());
  EXPECT_EQ(startPairing(), News::locked);
  EXPECT_EQ(storedFailures(), 5);
  EXPECT_TRUE(store.value.has_value());
}

// A damaged stored lockout must not reopen pairing: it counts as locked.
TEST_F(MacPairingControllerTests, storedLockoutThatDoesNotDecodeOrCountsBelowZero_isLocked) {
  // The first value does decode, as fromJson takes a negative count as it stands. The controller
  // has to turn it down itself, or -3 would allow eight failures before the lock.
  const QVariant values[] = {
      QByteArray(R"({"failedAttempts":-3,"isLocked":false})"),
      QByteArray("not json"),
      QByteArray(R"({"failedAttempts":5})"),
      QByteArray(R"({"failedAttempts":5.5,"isLocked":true})"),
      QByteArray(R"([5,true])"),
      QByteArray(),
      // The right JSON as text rather than bytes is not a byte value.
      QString(R"({"failedAttempts":5,"isLocked":true})"),
      QVariant(5),
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value.toString().toStdString());
    writeStoredValue(MacPairingController::lockoutDefaultsKey, value);
    // The lockout is read at construction, so the value written behind the controller's back takes
    // effect with a new one.
    restart();
    EXPECT_EQ(startPairing(), News::locked);
    EXPECT_EQ(send(watch.begin()), rejection(0));
    // The reset replaces the damaged value with a good record, which is the way out for the user.
    ASSERT_TRUE(reset());
    EXPECT_EQ(startPairing(), News::codeShown);
  }
}

// A failure that cannot be written closes pairing rather than be counted
// in memory only; once the file can be written again, pairing reopens
// with the count kept.
TEST_F(MacPairingControllerTests, lockoutThatCannotBeSaved_closesPairingUntilItCan) {
  const auto [code, challenge] = startAndBegin();
  // The result does not matter, as no file may have been written yet; the mkdir after it is what
  // must succeed.
  QFile::remove(settingsPath);
  ASSERT_TRUE(QDir().mkdir(settingsPath));  // the file's place is taken: every write fails
  heard.clear();
  // Sends 000000 unless that happens to be the code, and 111111 then, so the response is wrong
  // whatever code was drawn.
  EXPECT_EQ(send(watch.respond(code == "000000" ? "111111" : "000000", challenge)), rejection(challenge.pairingID));
  EXPECT_EQ(heard, std::vector<News>{News::settingsUnwritable});
  EXPECT_TRUE(controller->code().isNull());
  // Asking for a code tries the write again and fails for the same reason, so no code appears.
  EXPECT_EQ(startPairing(), News::settingsUnwritable);
  EXPECT_EQ(send(watch.begin()), rejection(0));

  ASSERT_TRUE(QDir().rmdir(settingsPath));
  EXPECT_EQ(startPairing(), News::codeShown);
  // The old file is gone, so this 1 can come just from the count the controller kept in memory and
  // wrote when the code was asked for.
  EXPECT_EQ(storedFailures(), 1);
}

TEST_F(MacPairingControllerTests, storedLockout_isReloadedAtConstruction) {
  writeStoredValue(MacPairingController::lockoutDefaultsKey, QByteArray(R"({"failedAttempts":4,"isLocked":false})"));
  restart();
  EXPECT_EQ(startPairing(), News::codeShown);
  failTimes(1);
  EXPECT_EQ(startPairing(), News::locked);

  // The flag locks by itself, even with a count of 0: it is not worked out anew from the count.
  writeStoredValue(MacPairingController::lockoutDefaultsKey, QByteArray(R"({"failedAttempts":0,"isLocked":true})"));
  restart();
  EXPECT_EQ(startPairing(), News::locked);
}

TEST_F(MacPairingControllerTests, storedPairedCentralThatIsNoUuid_pairsNoCentral) {
  const auto [code, challenge] = startAndBegin();
  ASSERT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  writeStoredValue(MacPairingController::pairedCentralDefaultsKey, "not a uuid");
  restart();
  // The credential and the paired central are stored apart, one in the store and one in the
  // settings. Losing the second leaves the controller paired, but with no central it would offer a
  // session to.
  EXPECT_TRUE(controller->paired()) << "the store still holds the credential";
  EXPECT_FALSE(controller->pairedCentralID().has_value());
  EXPECT_EQ(controller->sessionCredential(ownerCentral).error(), MacPairingController::NoCredential::notPaired);
}

TEST_F(MacPairingControllerTests, settingsFile_holdsTheLockoutAndNothingOfTheAttempt) {
  const auto [code, challenge] = startAndBegin();
  // The failures make the controller write its settings, so that there is a file to open and
  // search.
  failTimes(2);
  QFile file(settingsPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_FALSE(text.contains(QByteArray::fromStdString(code)));
  EXPECT_FALSE(text.contains(QByteArray(reinterpret_cast<const char*>(challenge.payload.data()), 16)));
  // Comparing the full list of keys rules out a further entry of whatever form.
  EXPECT_EQ(storedKeys(), QStringList{MacPairingController::lockoutDefaultsKey});
}

// The store on a thread that hangs until released: the controller's writes
// happen one at a time, and a code or a reset asked for meanwhile follows
// them in the order asked.
class HeldStoreTests : public ::testing::Test, protected test::PairingControllerFixture {
 protected:
  // As in the fixture above, the factory runs first in the constructor body, once gate and state
  // exist.
  HeldStoreTests()
      : PairingControllerFixture([this] { return std::make_unique<test::BlockingCredentialStore>(gate, state); }) {
    restart();
  }
  // Runs before the base destroys the controller. A test that stops early with the gate closed
  // would otherwise leave the store thread waiting while the controller is taken down.
  ~HeldStoreTests() override { gate->open(); }

  // Shared by the test and the stores the factory makes, so one gate governs the store across
  // restarts.
  std::shared_ptr<test::BlockingCredentialStore::Gate> gate = std::make_shared<test::BlockingCredentialStore::Gate>();
  test::InMemoryCredentialStore::State state;
};

TEST_F(HeldStoreTests, codeAndResetAskedDuringASave_followItInOrder) {
  const auto [code, challenge] = startAndBegin();
  // Closed after the begin, so the first store operation to be held is the save that the response
  // causes.
  gate->close();
  std::optional<PairingMessage> reply;
  const auto response = watch.respond(code, challenge);
  // Called directly because send would run the event loop for its full ten seconds, waiting for a
  // reply that the closed gate holds back.
  ASSERT_TRUE(controller->handleMessage(response, ownerCentral, [&](const PairingMessage& m) { reply = m; }));
  // Waits until the store thread has reached the gate; before that the save would not be known to
  // be under way.
  ASSERT_TRUE(gate->awaitHeld(5s));
  heard.clear();
  EXPECT_FALSE(controller->handleMessage(response, ownerCentral, [](const PairingMessage&) {}))
      << "a second response waits for the first";
  controller->resetPairing();
  controller->startPairing();
  // Gives queued events time to run, so that the silence checked next means the requests wait and
  // not that the loop had no turn.
  test::runEventLoopFor(20ms);
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(reply.has_value());
  EXPECT_EQ(controller->code().toStdString(), code) << "not complete before the save";

  gate->open();
  ASSERT_TRUE(settle());
  EXPECT_EQ(reply, (PairingMessage{PairingMessageType::complete, challenge.pairingID, {}}));
  EXPECT_EQ(heard, (std::vector<News>{News::completed, News::reset, News::codeShown}));
  EXPECT_EQ(state.saves, 1);
  EXPECT_EQ(state.removals, 1);
  // The order shows in what is left: a removal before the save would also count one of each, but
  // leave the credential in the state.
  EXPECT_FALSE(state.value.has_value()) << "removed after it was saved, not before";
  EXPECT_FALSE(controller->paired());
  EXPECT_EQ(controller->code().size(), 6);
}

// From the moment a reset is asked no session is offered, whatever the
// store answers; a refused removal reads the credential back.
TEST_F(HeldStoreTests, duringAReset_noCredentialIsOffered_andARefusedOneComesBack) {
  const auto [code, challenge] = startAndBegin();
  ASSERT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  state.removeFailure = MacKeychainError::status(MacKeychainError::authFailed);
  gate->close();
  heard.clear();
  // Not through reset, which would wait for the store to settle while the gate is still closed.
  controller->resetPairing();
  ASSERT_TRUE(gate->awaitHeld(5s));
  // Busy and not unpaired: whether the credential goes is open until the store answers.
  EXPECT_EQ(controller->sessionCredential(ownerCentral).error(), MacPairingController::NoCredential::storeBusy);
  gate->open();
  ASSERT_TRUE(settle());
  EXPECT_EQ(heard, std::vector<News>{News::resetRefused});
  EXPECT_TRUE(controller->paired());
  const auto credential = controller->sessionCredential(ownerCentral);
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(credential->get(), watch.credential);
}

// Until the first read answers, a session is neither offered nor refused
// as unpaired: the watch may well be paired.
TEST_F(HeldStoreTests, beforeTheFirstReadAnswers_theCredentialIsLoading) {
  const auto [code, challenge] = startAndBegin();
  ASSERT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  gate->close();
  // The default would wait for the first read, which is the very operation held here.
  restart(false);
  ASSERT_TRUE(gate->awaitHeld(5s));
  EXPECT_TRUE(controller->storeBusy());
  EXPECT_EQ(controller->sessionCredential(ownerCentral).error(), MacPairingController::NoCredential::storeBusy);
  gate->open();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(controller->sessionCredential(ownerCentral).has_value());
}

}  // namespace
}  // namespace tavrin
