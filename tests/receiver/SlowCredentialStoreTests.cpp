// The hub with a credential store that hangs until released: the main
// thread keeps working meanwhile, and the store's answers land in order.
#include "receiver/MouseReceiver.h"

#include "support/BlockingCredentialStore.h"
#include "support/EventLoop.h"
#include "support/HubFixture.h"
#include "support/PairingWatch.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const QUuid watch = test::pairedWatch;
const ReceiverStatus complete{ReceiverStatus::Kind::pairingComplete};
const ReceiverStatus wasReset{ReceiverStatus::Kind::pairingReset};

class SlowCredentialStoreTests : public ::testing::Test {
 protected:
  explicit SlowCredentialStoreTests(bool awaitFirstLoad = true)
      : fixture({.store = std::make_unique<test::BlockingCredentialStore>(gate, state),
                 .awaitFirstLoad = awaitFirstLoad}) {
    const auto value = MacCredentialStore::encode(test::storedCredential());
    state.value = Bytes(value.begin(), value.end());
  }

  ~SlowCredentialStoreTests() override {
    // The store thread may still hold an operation at the gate.
    gate->open();
  }

  MouseReceiver& hub() { return fixture.hub(); }

  // Proof that the main thread is not stuck: a timer started now fires.
  static bool timerFires() {
    bool fired = false;
    QTimer::singleShot(10ms, [&] { fired = true; });
    return test::runEventLoopUntil([&] { return fired; }, 2s);
  }

  void recordStatuses() {
    QObject::connect(&hub(), &MouseReceiver::statusChanged, [this] { statuses.push_back(hub().status()); });
  }

  // Code shown, `begin` answered, the store's gate closed: the response
  // that follows waits in the store.
  PairingMessage challengeWithStoreHeld(test::PairingWatch& watchApp) {
    hub().startPairing();
    const auto challenge = fixture.pairing(watchApp.begin(), watch);
    EXPECT_TRUE(challenge && challenge->type == PairingMessageType::challenge);
    gate->close();
    return challenge.value_or(PairingMessage{});
  }

  std::shared_ptr<test::BlockingCredentialStore::Gate> gate = std::make_shared<test::BlockingCredentialStore::Gate>();
  // Outlives the fixture's hub and so the store thread's last operation.
  test::InMemoryCredentialStore::State state;
  test::HubFixture fixture;
  std::vector<ReceiverStatus> statuses;
};

// A save in progress: the hub answers reads and its timers run; a second
// response is ignored; a reset waits behind the save, and both writes land
// in the order asked.
TEST_F(SlowCredentialStoreTests, pairingWhileTheSaveHangs_completesOnlyOnceSavedAndAResetWaitsBehindIt) {
  test::PairingWatch watchApp;
  const auto challenge = challengeWithStoreHeld(watchApp);
  const auto response = watchApp.respond(hub().pairingCode().toStdString(), challenge);
  std::optional<PairingMessage> reply;
  ASSERT_TRUE(hub().handlePairingMessage(response, watch, [&](const PairingMessage& answer) { reply = answer; }));
  ASSERT_TRUE(gate->awaitHeld(5s));

  EXPECT_TRUE(timerFires());
  EXPECT_FALSE(reply.has_value());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::confirmOnWatch});
  EXPECT_FALSE(hub().pairingCode().isEmpty()) << "not complete before the save";
  EXPECT_TRUE(hub().sessionNonce(watch).has_value()) << "reads are answered from memory";
  EXPECT_FALSE(fixture.pairing(response, watch).has_value()) << "the same response again waits for the first";
  recordStatuses();
  hub().resetPairing();
  EXPECT_TRUE(timerFires());
  EXPECT_TRUE(statuses.empty()) << "the reset waits for the save";
  EXPECT_EQ(state.saves, 0);

  gate->open();
  ASSERT_TRUE(fixture.settle());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type, PairingMessageType::complete);
  EXPECT_EQ(reply->pairingID, challenge.pairingID);
  EXPECT_EQ(state.saves, 1);
  EXPECT_EQ(state.removals, 1);
  EXPECT_FALSE(state.value.has_value()) << "removed after it was saved, not before";
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], complete);
  EXPECT_EQ(statuses[1], wasReset);
  EXPECT_FALSE(hub().paired());
}

// What the watch and the user see once a held save answers.
TEST_F(SlowCredentialStoreTests, heldSave_reportsItsOutcomeWhenItAnswers) {
  struct Case {
    const char* name;
    std::optional<MacKeychainError> failure;
    PairingMessageType reply;
    ReceiverStatus status;
    bool paired;
  };
  const Case cases[] = {
      {"saved", std::nullopt, PairingMessageType::complete, complete, true},
      {"refused", MacKeychainError::status(MacKeychainError::interactionNotAllowed), PairingMessageType::reject,
       ReceiverStatus{ReceiverStatus::Kind::pairingNotSaved}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.resetPairing();
    state.saveFailure = c.failure;
    test::PairingWatch watchApp;
    const auto challenge = challengeWithStoreHeld(watchApp);
    std::optional<PairingMessage> reply;
    ASSERT_TRUE(hub().handlePairingMessage(watchApp.respond(hub().pairingCode().toStdString(), challenge), watch,
                                           [&](const PairingMessage& answer) { reply = answer; }));
    ASSERT_TRUE(gate->awaitHeld(5s));
    EXPECT_TRUE(timerFires());
    EXPECT_FALSE(reply.has_value());

    gate->open();
    ASSERT_TRUE(fixture.settle());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, c.reply);
    EXPECT_EQ(hub().status(), c.status);
    EXPECT_EQ(hub().paired(), c.paired);
    EXPECT_EQ(state.value.has_value(), c.paired);
    EXPECT_EQ(hub().sessionNonce(watch).has_value(), c.paired);
  }
}

// A reset ends control at once but reports only when the removal answered;
// meanwhile no session starts, and a code asked for comes after it.
TEST_F(SlowCredentialStoreTests, heldRemoval_reportsWhenItAnswersAndACodeAskedMeanwhileFollows) {
  ASSERT_TRUE(hub().paired());
  ASSERT_TRUE(fixture.openSession(watch));
  ASSERT_TRUE(fixture.send({fixture.packet(MouseCommand::arm)}));
  recordStatuses();
  gate->close();
  hub().resetPairing();
  hub().startPairing();
  ASSERT_TRUE(gate->awaitHeld(5s));
  EXPECT_FALSE(hub().armed());
  EXPECT_FALSE(fixture.send({fixture.packet(MouseCommand::move, 1, 1)}));
  EXPECT_FALSE(hub().sessionNonce(watch).has_value());
  EXPECT_TRUE(timerFires());
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(hub().paired());
  EXPECT_TRUE(hub().pairingCode().isEmpty());

  gate->open();
  ASSERT_TRUE(fixture.settle());
  EXPECT_EQ(statuses, (std::vector<ReceiverStatus>{wasReset, ReceiverStatus{ReceiverStatus::Kind::enterCode}}));
  EXPECT_EQ(hub().pairingCode().size(), 6);
  EXPECT_FALSE(hub().paired());
  EXPECT_FALSE(state.value.has_value());
}

// Quitting does not wait for a store that hangs longer than the bound.
TEST_F(SlowCredentialStoreTests, destroyingTheHub_whileTheStoreHangs_returnsWithinTheBound) {
  hub();
  gate->close();
  hub().resetPairing();
  ASSERT_TRUE(gate->awaitHeld(5s));
  const auto start = std::chrono::steady_clock::now();
  fixture.destroyHub();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, CredentialWorker::stopBound + 500ms);
  // The abandoned removal still finishes on its own thread once released.
  gate->open();
  EXPECT_TRUE(gate->awaitFinished(2, 5s));
  EXPECT_FALSE(state.value.has_value());
}

class FirstLoadTests : public SlowCredentialStoreTests {
 protected:
  FirstLoadTests() : SlowCredentialStoreTests(false) {
    gate->close();
    hub();
  }
};

// Until the first read answers, status reads are refused without saying
// "Pairing required" (the watch may well be paired); then they work.
TEST_F(FirstLoadTests, statusReadBeforeTheFirstLoadAnswered_isRefusedQuietlyThenWorks) {
  ASSERT_TRUE(gate->awaitHeld(5s));
  const ReceiverStatus before = hub().status();
  EXPECT_FALSE(hub().sessionNonce(watch).has_value());
  EXPECT_EQ(hub().status(), before);
  EXPECT_FALSE(hub().paired());
  EXPECT_TRUE(timerFires());

  gate->open();
  ASSERT_TRUE(fixture.settle());
  EXPECT_TRUE(hub().paired());
  EXPECT_TRUE(fixture.openSession(watch));
  EXPECT_EQ(state.loads, 1);
}

}  // namespace
}  // namespace tavrin
