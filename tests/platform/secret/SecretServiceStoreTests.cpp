/*
 * Runs the shared store contract against the Secret Service store, then checks what only a keyring
 * brings: attributes, duplicates, a locked collection and a service that is gone. A fixture
 * provides the session bus and keyring; the store works through its public calls while the tests
 * inspect, plant, lock or stop through the fixture's keyring. The error status matters throughout,
 * because a locked keyring, a missing service and an empty one must remain distinguishable to the
 * caller.
 */
#include "platform/secret/CredentialStoreChoice.h"
#include "platform/secret/SecretServiceStore.h"

#include "CredentialStoreContract.h"
#include "support/SecretServiceFixture.h"
#include "support/CredentialPrinting.h"

#include <gtest/gtest.h>

#include <chrono>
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

// Used both to search for items and as the expected attribute list. That comparison goes element
// by element, so the order, account before service, matters.
const std::vector<std::pair<std::string, std::string>> credentialAttributes = {
    {"account", SecretServiceStore::defaultAccount},
    {"service", SecretServiceStore::defaultService},
};

class KeyringBackend : public test::StoreBackend {
 public:
  std::unique_ptr<MacCredentialStore> makeStore() override { return std::make_unique<SecretServiceStore>(); }
  // Counts by searching on the two attributes, so an item that carries these and others as well is
  // included.
  std::size_t itemCount() override { return services_.keyring().itemPaths(credentialAttributes).size(); }
  void plant(ByteView value) override { services_.keyring().plantItem(credentialAttributes, value, "planted"); }

 private:
  test::SecretServiceFixture services_;
};

using test::CredentialStoreContract;

INSTANTIATE_TEST_SUITE_P(SecretService, CredentialStoreContract,
                         ::testing::Values(test::StoreBackendFactory{"secretService", [] {
                           return std::make_unique<KeyringBackend>();
                         }}),
                         test::backendName);

class SecretServiceStoreTests : public ::testing::Test {
 protected:
  // Declared before the store so that the bus and keyring are up when the store is constructed and
  // outlive it on the way down.
  test::SecretServiceFixture services;
  SecretServiceStore store;
};

// Reads the item back through the keyring and not through load, so a mistake that save and load
// share cannot cancel itself out.
TEST_F(SecretServiceStoreTests, save_makesOneLabelledItemWithExactlyTheTwoAttributesAndTheBytes) {
  ASSERT_TRUE(store.save(test::sampleCredential(0x01020304)).has_value());
  const auto items = services.keyring().itemPaths(credentialAttributes);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(services.keyring().itemLabel(items[0]), "Tavrin pairing credential");
  // gnome-keyring now and then marks an item it was given without a type
  // as generic; that marker is the keyring's own, not one of ours.
  auto attributes = services.keyring().itemAttributes(items[0]);
  // Drops only this exact pair; another schema value, or any further attribute, would still fail
  // the comparison below.
  std::erase(attributes, std::pair<std::string, std::string>{"xdg:schema", "org.freedesktop.Secret.Generic"});
  EXPECT_EQ(attributes, credentialAttributes);
  const auto [secret, contentType] = services.keyring().itemSecret(items[0]);
  // The expected bytes come from encode itself, so this shows that they reach the keyring
  // unchanged. The layout is pinned separately by the contract's planted value.
  const auto expected = MacCredentialStore::encode(test::sampleCredential(0x01020304));
  EXPECT_EQ(secret, Bytes(expected.begin(), expected.end()));
}

// Only the account differs here. The store must not load the other item, and its remove, which has
// an item of its own to delete, must leave the other one alone.
TEST_F(SecretServiceStoreTests, otherServiceOrAccount_isAnotherItem) {
  SecretServiceStore other(SecretServiceStore::defaultService, "someone-else");
  ASSERT_TRUE(other.save(test::sampleCredential(1)).has_value());
  const auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
  ASSERT_TRUE(store.save(test::sampleCredential(2)).has_value());
  ASSERT_TRUE(store.remove().has_value());
  const auto kept = other.load();
  ASSERT_TRUE(kept.has_value() && kept->has_value());
  EXPECT_EQ(**kept, test::sampleCredential(1));
}

// A search on the two attributes finds both items, so updating just one would leave a stale
// credential that a later load might return. The copy holds ID 1 and the save writes ID 2, so the
// last check tells the new value from the old.
TEST_F(SecretServiceStoreTests, save_withADuplicateAnotherProgramMade_leavesExactlyOneItem) {
  ASSERT_TRUE(store.save(test::sampleCredential(1)).has_value());
  // A second item with the same two attributes plus one more, so the
  // keyring does not simply replace the first.
  auto attributes = credentialAttributes;
  attributes.emplace_back("note", "copy");
  const auto first = MacCredentialStore::encode(test::sampleCredential(1));
  services.keyring().plantItem(attributes, first, "copy");
  ASSERT_EQ(services.keyring().itemPaths(credentialAttributes).size(), 2u);

  ASSERT_TRUE(store.save(test::sampleCredential(2)).has_value());
  EXPECT_EQ(services.keyring().itemPaths(credentialAttributes).size(), 1u);
  const auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ(**loaded, test::sampleCredential(2));
}

// A locked item can still be found by its attributes but not read. Load therefore reports that
// interaction is not allowed, while save and remove, which would have to change the collection,
// report failed authorization.
TEST_F(SecretServiceStoreTests, lockedKeyring_failsWithStatusAtOnceAndKeepsTheItem) {
  ASSERT_TRUE(store.save(test::sampleCredential(8)).has_value());
  services.keyring().lockDefaultCollection();
  // No prompter is reachable on the test bus: unlocking must be refused,
  // not wait for an answer that never comes.
  const auto started = std::chrono::steady_clock::now();

  const auto loaded = store.load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), MacKeychainError::status(MacKeychainError::interactionNotAllowed));

  const auto saved = store.save(test::sampleCredential(9));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), MacKeychainError::status(MacKeychainError::authFailed));

  const auto removed = store.remove();
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), MacKeychainError::status(MacKeychainError::authFailed));

  // One limit covers all three calls together, so none of them may sit waiting for a prompt.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(services.keyring().itemPaths(credentialAttributes).size(), 1u);
  // Shows that the refusals above came from a collection that stayed locked the whole time.
  EXPECT_TRUE(services.keyring().defaultCollectionLocked());
}

// Unlike the case above, no item matches, so there is nothing to unlock: load answers that nothing
// is stored and remove succeeds. Save still fails, because creating an item needs the collection
// open.
TEST_F(SecretServiceStoreTests, lockedKeyringWithoutTheItem_refusesTheSave) {
  services.keyring().lockDefaultCollection();
  const auto loaded = store.load();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
  const auto saved = store.save(test::sampleCredential(9));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), MacKeychainError::status(MacKeychainError::authFailed));
  EXPECT_TRUE(store.remove().has_value());
}

// The same questions are asked before and after the keyring stops, so an answer remembered from
// the first time would fail the test. Load must give an error here and not an empty result, which
// would look like a watch that was never paired.
TEST_F(SecretServiceStoreTests, missingService_isNotAvailableAndTheChoiceFallsBackToTheFile) {
  EXPECT_TRUE(SecretServiceStore::isReachable());
  EXPECT_EQ(chooseCredentialStore(), CredentialStoreKind::secretService);
  EXPECT_EQ(credentialStoreReportLine(CredentialStoreKind::secretService), "credential_store=secret-service");

  services.keyring().stop();
  const auto notAvailable = MacKeychainError::status(MacKeychainError::notAvailable);
  const auto loaded = store.load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), notAvailable);
  const auto saved = store.save(test::sampleCredential(1));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), notAvailable);
  const auto removed = store.remove();
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), notAvailable);

  EXPECT_FALSE(SecretServiceStore::isReachable());
  EXPECT_EQ(chooseCredentialStore(), CredentialStoreKind::file);
  EXPECT_EQ(credentialStoreReportLine(CredentialStoreKind::file), "credential_store=file");
}

// The store was constructed while the bus address was still good, so this passes only if its calls
// do not rely on a connection kept from then. The socket path does not exist, so connecting fails.
TEST_F(SecretServiceStoreTests, noSessionBusAtAll_isNotAvailable) {
  test::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  const auto loaded = store.load();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), MacKeychainError::status(MacKeychainError::notAvailable));
  EXPECT_FALSE(SecretServiceStore::isReachable());
}

}  // namespace
}  // namespace tavrin
