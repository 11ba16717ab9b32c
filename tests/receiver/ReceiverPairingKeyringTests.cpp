/*
 * Takes one watch from an unpaired hub to its first click, with the credential kept in a real
 * keyring and the pointer output only recorded. The pairing watch answers the hub's challenge
 * using the code shown, and the credential it ends up with opens the session of a separate control
 * state machine. That machine's effects are sealed and handed to the hub in batches, so each stage
 * needs the one before it.
 */
#include "platform/secret/SecretServiceStore.h"
#include "receiver/MouseReceiver.h"
#include "support/HubFixture.h"
#include "support/PairingWatch.h"
#include "support/SecretServiceFixture.h"
#include "watchcore/WatchControlState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Pairing through the hub into a real gnome-keyring, then a session and
// control, with the watch side's own state machine producing every packet.
TEST(ReceiverPairingKeyringTests, pairThenSessionThenControl) {
  test::SecretServiceFixture services;
  // Declared after the keyring service, so it is destroyed first, while that service still exists.
  test::HubFixture fixture({.store = std::make_unique<SecretServiceStore>(), .pairedCentral = std::nullopt});
  fixture.now = std::chrono::steady_clock::now();
  MouseReceiver& hub = fixture.hub();
  test::RecordingPoster* poster = fixture.poster;
  ControlTime& now = fixture.now;
  const QUuid watchID = QUuid::createUuid();
  ASSERT_FALSE(hub.paired());
  ASSERT_FALSE(hub.sessionNonce(watchID).has_value());

  hub.startPairing();
  test::PairingWatch watchApp;
  const auto challenge = fixture.pairing(watchApp.begin(), watchID);
  ASSERT_TRUE(challenge.has_value());
  const auto complete = fixture.pairing(watchApp.respond(hub.pairingCode().toStdString(), *challenge), watchID);
  ASSERT_TRUE(complete && complete->type == PairingMessageType::complete);
  EXPECT_TRUE(hub.paired());
  EXPECT_EQ(services.keyring()
                .itemPaths({{"service", SecretServiceStore::defaultService},
                            {"account", SecretServiceStore::defaultAccount}})
                .size(),
            1u);

  // The watch reconnects and reads a nonce under the credential just saved.
  const auto nonce = hub.sessionNonce(watchID);
  ASSERT_TRUE(nonce.has_value());
  WatchControlState watch;
  watch.setActive(true);
  watch.startSession(watchApp.credential, *nonce);

  // Seals only the Send effects, in the order produced, and passes them to the hub as one batch.
  // `now` is captured by reference, so the advance below reaches later batches.
  auto deliver = [&](const WatchControlState::Effects& effects) {
    std::vector<Bytes> batch;
    for (const auto& effect : effects) {
      if (const auto* send = std::get_if<effect::Send>(&effect)) {
        batch.push_back(*watch.authenticator->seal(send->packet));
      }
    }
    return hub.handleCommands(batch, watchID, now);
  };
  ASSERT_TRUE(deliver(watch.requestControl()));
  EXPECT_TRUE(hub.armed());
  // Drops whatever arming posted, so the comparison below sees the move and the click alone.
  poster->calls.clear();
  now += 10ms;
  ASSERT_TRUE(deliver(watch.move(10, -4)));
  ASSERT_TRUE(deliver(watch.click(false)));
  EXPECT_EQ(poster->posted(), (std::vector<InputAction>{action::Move{14, -5}, action::LeftClick{}}));
  EXPECT_EQ(hub.status(), ReceiverStatus{ReceiverStatus::Kind::controlling});
}

}  // namespace
}  // namespace tavrin
