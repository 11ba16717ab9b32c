#include "platform/secret/SecretServiceStore.h"
#include "pairing/MacPairingController.h"

#include "support/PairingWatch.h"
#include "support/CredentialPrinting.h"
#include "support/SecretServiceFixture.h"

#include "settings/UserDefaults.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Error = MacPairingControllerError;

// The controller against a real gnome-keyring, and its lockout in a real
// settings file.
class MacPairingControllerKeyringTests : public ::testing::Test {
 protected:
  MacPairingControllerKeyringTests() { restart(); }

  void restart() {
    controller.reset();
    settings = std::make_unique<UserDefaults>(settingsPath);
    controller = std::make_unique<MacPairingController>(std::make_unique<SecretServiceStore>(), *settings);
  }

  std::int64_t storedFailures() const {
    UserDefaults fresh(settingsPath);
    const auto lockout = PairingLockout::fromJson(fresh.value(MacPairingController::lockoutDefaultsKey).toByteArray());
    return lockout ? lockout->failedAttempts() : 0;
  }

  std::size_t keyringItems() {
    return services.keyring()
        .itemPaths({{"service", SecretServiceStore::defaultService}, {"account", SecretServiceStore::defaultAccount}})
        .size();
  }

  std::pair<std::string, PairingMessage> startAndBegin() {
    const auto code = controller->startPairing();
    EXPECT_TRUE(code.has_value());
    const auto challenge = controller->handleBegin(watch.begin());
    EXPECT_TRUE(challenge.has_value());
    return {code.value_or(""), challenge.value_or(PairingMessage{})};
  }

  test::SecretServiceFixture services;
  QString settingsPath = QString::fromStdString((services.directory().path() / "settings.conf").string());
  std::unique_ptr<UserDefaults> settings;
  std::unique_ptr<MacPairingController> controller;
  test::PairingWatch watch;
};

TEST_F(MacPairingControllerKeyringTests, exchange_leavesTheWatchsCredentialInTheKeyring) {
  const auto [code, challenge] = startAndBegin();
  const auto complete = controller->handleResponse(watch.respond(code, challenge));
  ASSERT_TRUE(complete.has_value());
  EXPECT_EQ(complete->type, PairingMessageType::complete);
  EXPECT_EQ(complete->pairingID, challenge.pairingID);

  // Read back through a second store, as the receiver hub does.
  SecretServiceStore hubStore;
  const auto stored = hubStore.load();
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ(**stored, watch.credential);
  EXPECT_EQ(keyringItems(), 1u);
  EXPECT_EQ(storedFailures(), 0);
}

TEST_F(MacPairingControllerKeyringTests, lockedKeyring_failsTheSaveCountsOneAndKeepsTheAttemptOpen) {
  const auto [code, challenge] = startAndBegin();
  const auto response = watch.respond(code, challenge);
  services.keyring().lockDefaultCollection();
  EXPECT_EQ(controller->handleResponse(response).error(), Error::credentialStoreFailed);
  EXPECT_EQ(storedFailures(), 1);
  EXPECT_EQ(keyringItems(), 0u);

  services.keyring().unlockDefaultCollection();
  ASSERT_TRUE(controller->handleResponse(response).has_value());
  const auto stored = SecretServiceStore().load();
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ(**stored, watch.credential);
}

TEST_F(MacPairingControllerKeyringTests, fiveFailures_lock_alsoAfterARestart) {
  ASSERT_TRUE(controller->startPairing().has_value());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(controller->handleBegin({PairingMessageType::complete, 0, {}}).error(), Error::invalidBegin);
  }
  EXPECT_EQ(controller->startPairing().error(), Error::locked);
  restart();
  EXPECT_EQ(controller->startPairing().error(), Error::locked);
  ASSERT_TRUE(controller->resetPairing().has_value());
  restart();
  EXPECT_TRUE(controller->startPairing().has_value());
}

TEST_F(MacPairingControllerKeyringTests, resetPairing_whoseDeletionFails_leavesLockAndAttemptUntouched) {
  // A credential from an earlier pairing, then a new attempt that fails once.
  const auto [code, challenge] = startAndBegin();
  ASSERT_TRUE(controller->handleResponse(watch.respond(code, challenge)).has_value());
  const auto [code2, challenge2] = startAndBegin();
  EXPECT_EQ(controller->handleBegin({PairingMessageType::complete, 0, {}}).error(), Error::invalidBegin);

  services.keyring().lockDefaultCollection();
  const auto reset = controller->resetPairing();
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error(), MacKeychainError::status(MacKeychainError::authFailed));
  EXPECT_EQ(storedFailures(), 1);

  services.keyring().unlockDefaultCollection();
  EXPECT_EQ(keyringItems(), 1u);
  ASSERT_TRUE(controller->handleResponse(watch.respond(code2, challenge2)).has_value());

  // Locked, with a reset the keyring refuses: still locked.
  ASSERT_TRUE(controller->startPairing().has_value());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(controller->handleBegin({PairingMessageType::complete, 0, {}}).error(), Error::invalidBegin);
  }
  services.keyring().lockDefaultCollection();
  EXPECT_FALSE(controller->resetPairing().has_value());
  EXPECT_EQ(controller->startPairing().error(), Error::locked);
  EXPECT_EQ(storedFailures(), 5);
}

}  // namespace
}  // namespace tavrin
