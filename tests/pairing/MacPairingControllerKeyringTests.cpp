/*
 * Runs the pairing controller with a store that talks to a keyring, and checks what survives
 * failures and restarts. The fixture gives the controller a factory for the store, so each test
 * can compare what the controller reports with what the keyring and the stored failure count hold.
 * Tests lock and unlock the default collection to make saves and deletions fail on demand, and
 * call restart() to show that a result does not live only in the controller's memory.
 */
#include "platform/secret/SecretServiceStore.h"
#include "pairing/MacPairingController.h"

#include "PairingControllerFixture.h"
#include "support/CredentialPrinting.h"
#include "support/SecretServiceFixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using News = PairingNews;

// The controller against a real gnome-keyring, and its lockout in a real
// settings file.
class MacPairingControllerKeyringTests : public ::testing::Test, protected test::PairingControllerFixture {
 protected:
  MacPairingControllerKeyringTests()
      : PairingControllerFixture([] { return std::make_unique<SecretServiceStore>(); }) {
    // Called in the body because bases are constructed before members: only here does the services
    // member exist.
    restart();
  }
  // The controller's store goes before the keyring and its bus.
  ~MacPairingControllerKeyringTests() override { controller.reset(); }

  std::size_t keyringItems() {
    return services.keyring()
        .itemPaths({{"service", SecretServiceStore::defaultService}, {"account", SecretServiceStore::defaultAccount}})
        .size();
  }

  test::SecretServiceFixture services;
};

TEST_F(MacPairingControllerKeyringTests, exchange_leavesTheWatchsCredentialInTheKeyring) {
  const auto [code, challenge] = startAndBegin();
  const auto complete = send(watch.respond(code, challenge));
  EXPECT_EQ(complete, (PairingMessage{PairingMessageType::complete, challenge.pairingID, {}}));

  // Read back through a store of its own, as the next start does.
  const auto stored = SecretServiceStore().load();
  // Two layers: the outer value means the read itself worked, the inner one that a credential was
  // found.
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ(**stored, watch.credential);
  EXPECT_EQ(keyringItems(), 1u);
  EXPECT_EQ(storedFailures(), 0);
  restart();
  EXPECT_TRUE(controller->sessionCredential(test::ownerCentral).has_value());
}

TEST_F(MacPairingControllerKeyringTests, lockedKeyring_failsTheSaveCountsNothingAndKeepsTheAttemptOpen) {
  const auto [code, challenge] = startAndBegin();
  const auto response = watch.respond(code, challenge);
  services.keyring().lockDefaultCollection();
  // Drops the news of the start, so the exact comparison below sees only what the failed save
  // reports.
  heard.clear();
  EXPECT_EQ(send(response), rejection(challenge.pairingID));
  EXPECT_EQ(heard, std::vector<News>{News::notSaved});
  EXPECT_EQ(storedFailures(), 0);
  EXPECT_EQ(keyringItems(), 0u);

  services.keyring().unlockDefaultCollection();
  // The very same response is accepted once the keyring opens, so the failed save neither used up
  // the code nor ended the attempt.
  ASSERT_EQ(send(response)->type, PairingMessageType::complete);
  const auto stored = SecretServiceStore().load();
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ(**stored, watch.credential);
}

TEST_F(MacPairingControllerKeyringTests, fiveFailures_lock_alsoAfterARestart) {
  failTimes(5);
  EXPECT_EQ(startPairing(), News::locked);
  restart();
  EXPECT_EQ(startPairing(), News::locked);
  ASSERT_TRUE(reset());
  // A second restart shows that the lifted lock was stored too, not just forgotten by the running
  // controller.
  restart();
  EXPECT_EQ(startPairing(), News::codeShown);
}

TEST_F(MacPairingControllerKeyringTests, resetPairing_whoseDeletionFails_leavesLockAndAttemptUntouched) {
  // A credential from an earlier pairing, then a new attempt that fails once.
  const auto [code, challenge] = startAndBegin();
  ASSERT_EQ(send(watch.respond(code, challenge))->type, PairingMessageType::complete);
  const auto [code2, challenge2] = startAndBegin();
  // Makes the stored count 1, so a refused reset that still cleared it would show.
  failTimes(1);

  services.keyring().lockDefaultCollection();
  EXPECT_FALSE(reset());
  EXPECT_EQ(heard, std::vector<News>{News::resetRefused});
  EXPECT_EQ(storedFailures(), 1);
  EXPECT_TRUE(controller->paired());

  services.keyring().unlockDefaultCollection();
  EXPECT_EQ(keyringItems(), 1u);
  // Answers the second challenge, begun before the failure and the refused reset: neither closed
  // it.
  ASSERT_EQ(send(watch.respond(code2, challenge2))->type, PairingMessageType::complete);

  // Locked, with a reset the keyring refuses: still locked.
  failTimes(5);
  services.keyring().lockDefaultCollection();
  EXPECT_FALSE(reset());
  EXPECT_EQ(startPairing(), News::locked);
  EXPECT_EQ(storedFailures(), 5);
}

}  // namespace
}  // namespace tavrin
