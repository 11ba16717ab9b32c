/*
 * Checks the stores that makeCredentialStore() returns for each kind. The tests act through the
 * chosen store and then look at the contents with separately built store objects, so a result
 * cannot come from the chosen store's own memory. Environment variables steer the stores to a
 * temporary folder and a bus for the test, so they are set before any store is built.
 */
#include "platform/secret/CredentialStoreChoice.h"
#include "platform/secret/FileCredentialStore.h"
#include "platform/secret/SecretServiceStore.h"

#include "SampleCredential.h"
#include "support/CredentialPrinting.h"
#include "support/ScopedEnvironment.h"
#include "support/SecretServiceFixture.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {
namespace {

// A reset must not leave a credential in the kind of store that was not
// chosen this time: it would come back once the choice changes. Real
// gnome-keyring on a private bus, real files.
struct Removal {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  CredentialStoreKind chosen;
  bool keyringRunning;
};

// The members' order matters: dataHome is in place before defaultDirectory() is called, and
// exactly one of services and noBus is set before keyring is made. noBus names a socket that does
// not exist, so the case without a keyring does not reach the session bus of whoever runs the
// tests.
class ChosenCredentialStoreRemoval : public ::testing::TestWithParam<Removal> {
 protected:
  test::TemporaryDirectory data;
  test::ScopedEnvironment dataHome{"XDG_DATA_HOME", data.path().string()};
  std::unique_ptr<test::SecretServiceFixture> services =
      GetParam().keyringRunning ? std::make_unique<test::SecretServiceFixture>() : nullptr;
  std::unique_ptr<test::ScopedEnvironment> noBus =
      GetParam().keyringRunning ? nullptr
                                : std::make_unique<test::ScopedEnvironment>("DBUS_SESSION_BUS_ADDRESS",
                                                                            "unix:path=/nonexistent/bus");
  FileCredentialStore file{FileCredentialStore::defaultDirectory(), SecretServiceStore::defaultService,
                           SecretServiceStore::defaultAccount};
  SecretServiceStore keyring;
};

TEST_P(ChosenCredentialStoreRemoval, removesTheItemFromBothKinds) {
  ASSERT_TRUE(file.save(test::sampleCredential(7)).has_value());
  if (GetParam().keyringRunning) {
    ASSERT_TRUE(keyring.save(test::sampleCredential(8)).has_value());
  }

  const auto store = makeCredentialStore(GetParam().chosen);
  // Removing must succeed even in the case where no keyring can be reached.
  ASSERT_TRUE(store->remove().has_value());

  // Expects a success that holds nothing: an error from load() would not compare equal, so an
  // unreadable store cannot pass for an empty one.
  EXPECT_EQ(file.load(), (std::expected<std::optional<PairingCredential>, MacKeychainError>(std::nullopt)));
  if (GetParam().keyringRunning) {
    EXPECT_EQ(keyring.load(), (std::expected<std::optional<PairingCredential>, MacKeychainError>(std::nullopt)));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChosenCredentialStoreRemoval,
                         ::testing::Values(Removal{"keyringChosen", CredentialStoreKind::secretService, true},
                                           Removal{"fileChosenKeyringRunning", CredentialStoreKind::file, true},
                                           Removal{"fileChosenNoKeyring", CredentialStoreKind::file, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Loading and saving stay with the chosen kind.
TEST(ChosenCredentialStoreTests, savesAndLoadsOnlyInTheChosenKind) {
  test::TemporaryDirectory data;
  test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
  // A keyring runs although the file kind is chosen, so its empty answer below shows that save()
  // left it alone.
  test::SecretServiceFixture services;
  const auto store = makeCredentialStore(CredentialStoreKind::file);
  ASSERT_TRUE(store->save(test::sampleCredential(9)).has_value());
  EXPECT_EQ(FileCredentialStore(FileCredentialStore::defaultDirectory(), SecretServiceStore::defaultService,
                                SecretServiceStore::defaultAccount)
                .load()->value().pairingID, 9u);
  EXPECT_EQ(SecretServiceStore().load(),
            (std::expected<std::optional<PairingCredential>, MacKeychainError>(std::nullopt)));
  EXPECT_EQ(store->load()->value().pairingID, 9u);
}

}  // namespace
}  // namespace tavrin
