#include "pairing/MacPairingController.h"

#include "support/InMemoryCredentialStore.h"
#include "support/PairingWatch.h"
#include "support/CredentialPrinting.h"
#include "support/TemporaryDirectory.h"
#include "settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Error = MacPairingControllerError;
using test::PairingWatch;

class MacPairingControllerTests : public ::testing::Test {
 protected:
  MacPairingControllerTests() { restart(); }

  // A new controller on the same settings file, as after a restart.
  void restart() {
    controller.reset();
    settings = std::make_unique<UserDefaults>(settingsPath);
    controller = std::make_unique<MacPairingController>(std::make_unique<test::InMemoryCredentialStore>(store),
                                                        *settings);
  }

  // The lockout as it is on disk, read through a settings object of its own.
  std::optional<PairingLockout> storedLockout() const {
    UserDefaults fresh(settingsPath);
    const QVariant value = fresh.value(MacPairingController::lockoutDefaultsKey);
    if (!value.isValid()) return std::nullopt;
    return PairingLockout::fromJson(value.toByteArray());
  }

  // Every key the settings file holds, as another program would read it.
  QStringList storedKeys() {
    settings->sync();
    return QSettings(settingsPath, QSettings::IniFormat).allKeys();
  }

  std::int64_t storedFailures() const {
    const auto lockout = storedLockout();
    return lockout ? lockout->failedAttempts() : 0;
  }

  void writeStoredValue(const QVariant& value) {
    UserDefaults fresh(settingsPath);
    fresh.setValue(MacPairingController::lockoutDefaultsKey, value);
  }

  // Code and challenge of a fresh attempt, with the watch's begin accepted.
  std::pair<std::string, PairingMessage> startAndBegin() {
    const auto code = controller->startPairing();
    EXPECT_TRUE(code.has_value());
    const auto challenge = controller->handleBegin(watch.begin());
    EXPECT_TRUE(challenge.has_value());
    return {code.value_or(""), challenge.value_or(PairingMessage{})};
  }

  // Failures inside an attempt: one is opened first if none is.
  void failTimes(int count) {
    if (!controller->attemptOpen()) {
      ASSERT_TRUE(controller->startPairing().has_value());
    }
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(controller->handleBegin(PairingMessage{PairingMessageType::reject, 0, {}}).error(),
                Error::invalidBegin);
    }
  }

  test::TemporaryDirectory directory;
  QString settingsPath = QString::fromStdString((directory.path() / "settings.conf").string());
  test::InMemoryCredentialStore::State store;
  std::unique_ptr<UserDefaults> settings;
  std::unique_ptr<MacPairingController> controller;
  PairingWatch watch;
};

TEST_F(MacPairingControllerTests, exchange_storesTheCredentialTheWatchDerived) {
  const auto code = controller->startPairing();
  ASSERT_TRUE(code.has_value());
  ASSERT_EQ(code->size(), 6u);
  EXPECT_TRUE(std::ranges::all_of(*code, [](char c) { return c >= '0' && c <= '9'; }));

  const auto challenge = controller->handleBegin(watch.begin());
  ASSERT_TRUE(challenge.has_value());
  EXPECT_EQ(challenge->type, PairingMessageType::challenge);
  EXPECT_NE(challenge->pairingID, 0u);
  EXPECT_EQ(challenge->payload.size(), PairingMessage::nonceLength);

  const auto complete = controller->handleResponse(watch.respond(*code, *challenge));
  ASSERT_TRUE(complete.has_value());
  EXPECT_EQ(*complete, (PairingMessage{PairingMessageType::complete, challenge->pairingID, {}}));

  const auto stored = test::InMemoryCredentialStore(store).load();
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ(**stored, watch.credential);
  EXPECT_EQ(watch.credential.pairingID, challenge->pairingID);
  // A success writes nothing to the user defaults.
  EXPECT_TRUE(storedKeys().isEmpty());
}

TEST_F(MacPairingControllerTests, startPairing_again_replacesCodeNonceAndPairingID) {
  const auto [firstCode, firstChallenge] = startAndBegin();
  const auto secondCode = controller->startPairing();
  ASSERT_TRUE(secondCode.has_value());
  const auto secondChallenge = controller->handleBegin(watch.begin());
  ASSERT_TRUE(secondChallenge.has_value());
  EXPECT_NE(secondChallenge->pairingID, firstChallenge.pairingID);
  EXPECT_NE(secondChallenge->payload, firstChallenge.payload);
  EXPECT_EQ(controller->handleResponse(watch.respond(firstCode, firstChallenge)).error(), Error::invalidResponse);
  EXPECT_TRUE(controller->handleResponse(watch.respond(*secondCode, *secondChallenge)).has_value());
}

TEST_F(MacPairingControllerTests, badBegin_countsOneFailureAndChangesNothingElse) {
  struct Case {
    const char* name;
    PairingMessage message;
  };
  const Case cases[] = {
      {"challenge", {PairingMessageType::challenge, 0, watch.nonce}},
      {"response", {PairingMessageType::response, 0, watch.nonce}},
      {"complete", {PairingMessageType::complete, 0, watch.nonce}},
      {"reject", {PairingMessageType::reject, 0, watch.nonce}},
      {"15-byte nonce", {PairingMessageType::begin, 0, Bytes(15, 1)}},
      {"17-byte nonce", {PairingMessageType::begin, 0, Bytes(17, 1)}},
      {"empty nonce", {PairingMessageType::begin, 0, {}}},
  };
  int failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [code, challenge] = startAndBegin();
    EXPECT_EQ(controller->handleBegin(c.message).error(), Error::invalidBegin);
    EXPECT_EQ(storedFailures(), ++failures);
    // The watch nonce of the accepted begin still counts.
    EXPECT_TRUE(controller->handleResponse(watch.respond(code, challenge)).has_value());
    if (failures == 4) {
      ASSERT_TRUE(controller->resetPairing().has_value());
      failures = 0;
    }
  }
  EXPECT_EQ(store.saves, static_cast<int>(std::size(cases)));
}

// With no code on screen there is nothing to guess: such messages are
// refused without counting, so a stranger cannot lock pairing.
TEST_F(MacPairingControllerTests, messagesWithoutAnAttempt_areInvalidAndNotCounted) {
  for (int i = 0; i < 2 * PairingLockout::maximumFailures; ++i) {
    EXPECT_EQ(controller->handleBegin(watch.begin()).error(), Error::invalidBegin);
    EXPECT_EQ(controller->handleResponse({PairingMessageType::response, 1, Bytes(16)}).error(),
              Error::invalidResponse);
  }
  EXPECT_EQ(storedLockout(), std::nullopt);
  const auto [code, challenge] = startAndBegin();
  ASSERT_TRUE(controller->handleResponse(watch.respond(code, challenge)).has_value());
  // After a success the attempt is over.
  EXPECT_EQ(controller->handleBegin(watch.begin()).error(), Error::invalidBegin);
  EXPECT_EQ(storedFailures(), 0);
  restart();
  EXPECT_TRUE(controller->startPairing().has_value());
}

TEST_F(MacPairingControllerTests, begin_ignoresItsPairingID) {
  const auto code = controller->startPairing();
  const auto first = controller->handleBegin({PairingMessageType::begin, 12345, watch.nonce});
  const auto second = controller->handleBegin({PairingMessageType::begin, 0, watch.nonce});
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, *second);
}

TEST_F(MacPairingControllerTests, badResponse_countsOneFailureAndTheAttemptStaysOpen) {
  struct Case {
    const char* name;
    std::function<PairingMessage(PairingMessage good)> spoil;
  };
  const Case cases[] = {
      {"begin type", [](PairingMessage m) { return PairingMessage{PairingMessageType::begin, m.pairingID, m.payload}; }},
      {"complete type",
       [](PairingMessage m) { return PairingMessage{PairingMessageType::complete, m.pairingID, m.payload}; }},
      {"other pairing ID", [](PairingMessage m) { return PairingMessage{m.type, m.pairingID + 1, m.payload}; }},
      {"pairing ID 0", [](PairingMessage m) { return PairingMessage{m.type, 0, m.payload}; }},
      {"one code bit wrong",
       [](PairingMessage m) {
         m.payload[5] ^= 0x01;
         return m;
       }},
      {"five code bytes", [](PairingMessage m) { return PairingMessage{m.type, m.pairingID, Bytes(m.payload.begin(), m.payload.begin() + 5)}; }},
      {"empty payload", [](PairingMessage m) { return PairingMessage{m.type, m.pairingID, {}}; }},
  };
  int failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [code, challenge] = startAndBegin();
    const auto good = watch.respond(code, challenge);
    EXPECT_EQ(controller->handleResponse(c.spoil(good)).error(), Error::invalidResponse);
    EXPECT_EQ(storedFailures(), ++failures);
    EXPECT_FALSE(store.value.has_value());
    EXPECT_TRUE(controller->handleResponse(good).has_value());
    ASSERT_TRUE(controller->resetPairing().has_value());
    failures = 0;
  }
}

TEST_F(MacPairingControllerTests, response_withTheRightSixBytesAndAnyTenAfter_isAccepted) {
  const auto [code, challenge] = startAndBegin();
  auto response = watch.respond(code, challenge);
  ASSERT_EQ(response.payload.size(), 16u);
  std::fill(response.payload.begin() + 6, response.payload.end(), 0xee);
  EXPECT_TRUE(controller->handleResponse(response).has_value());
}

TEST_F(MacPairingControllerTests, response_withoutAnAcceptedBegin_isInvalid) {
  // Since construction.
  ASSERT_TRUE(controller->startPairing().has_value());
  EXPECT_EQ(controller->handleResponse({PairingMessageType::response, 1, Bytes(16)}).error(), Error::invalidResponse);
  // Since the last success.
  const auto [code, challenge] = startAndBegin();
  const auto response = watch.respond(code, challenge);
  ASSERT_TRUE(controller->handleResponse(response).has_value());
  EXPECT_EQ(controller->handleResponse(response).error(), Error::invalidResponse);
  // Since the last reset.
  const auto [code2, challenge2] = startAndBegin();
  ASSERT_TRUE(controller->resetPairing().has_value());
  ASSERT_TRUE(controller->startPairing().has_value());
  EXPECT_EQ(controller->handleResponse(watch.respond(code2, challenge2)).error(), Error::invalidResponse);
  EXPECT_EQ(storedFailures(), 1);
}

TEST_F(MacPairingControllerTests, fiveFailures_lockEverythingButReset_acrossARestart) {
  failTimes(4);
  EXPECT_TRUE(controller->startPairing().has_value());
  failTimes(1);
  EXPECT_EQ(storedLockout(), PairingLockout::fromJson(R"({"failedAttempts":5,"isLocked":true})"));
  EXPECT_EQ(controller->startPairing().error(), Error::locked);

  restart();
  EXPECT_EQ(controller->startPairing().error(), Error::locked);
  EXPECT_EQ(controller->handleBegin(watch.begin()).error(), Error::locked);
  EXPECT_EQ(controller->handleResponse({PairingMessageType::response, 1, Bytes(16)}).error(), Error::locked);
  // Refusals while locked are not failures.
  EXPECT_EQ(storedFailures(), 5);

  ASSERT_TRUE(controller->resetPairing().has_value());
  EXPECT_EQ(storedLockout(), PairingLockout());
  restart();
  EXPECT_TRUE(controller->startPairing().has_value());
}

TEST_F(MacPairingControllerTests, success_leavesEarlierFailuresCounted) {
  failTimes(4);
  const auto [code, challenge] = startAndBegin();
  ASSERT_TRUE(controller->handleResponse(watch.respond(code, challenge)).has_value());
  EXPECT_EQ(storedFailures(), 4);
  failTimes(1);
  EXPECT_EQ(controller->startPairing().error(), Error::locked);
}

TEST_F(MacPairingControllerTests, refusedSave_isCredentialStoreFailedAndTheResponseMayComeAgain) {
  const auto [code, challenge] = startAndBegin();
  const auto response = watch.respond(code, challenge);
  store.saveFailure = MacKeychainError::status(MacKeychainError::interactionNotAllowed);
  EXPECT_EQ(controller->handleResponse(response).error(), Error::credentialStoreFailed);
  EXPECT_EQ(storedFailures(), 1);
  EXPECT_FALSE(store.value.has_value());

  store.saveFailure.reset();
  ASSERT_TRUE(controller->handleResponse(response).has_value());
  const auto stored = test::InMemoryCredentialStore(store).load();
  ASSERT_TRUE(stored.has_value() && stored->has_value());
  EXPECT_EQ(**stored, watch.credential);
}

TEST_F(MacPairingControllerTests, resetPairing_clearsCredentialLockoutAndAttempt) {
  const auto [code, challenge] = startAndBegin();
  ASSERT_TRUE(controller->handleResponse(watch.respond(code, challenge)).has_value());
  const auto [code2, challenge2] = startAndBegin();
  failTimes(2);
  ASSERT_TRUE(controller->resetPairing().has_value());
  EXPECT_FALSE(store.value.has_value());
  EXPECT_EQ(storedLockout(), PairingLockout());
  EXPECT_EQ(controller->handleBegin(watch.begin()).error(), Error::invalidBegin);
}

TEST_F(MacPairingControllerTests, resetPairing_whoseDeletionFails_leavesLockAndAttemptUntouched) {
  const auto refusal = MacKeychainError::status(MacKeychainError::authFailed);
  store.removeFailure = refusal;

  // An attempt in progress survives the failed reset.
  const auto [code, challenge] = startAndBegin();
  failTimes(1);
  const auto reset = controller->resetPairing();
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error(), refusal);
  EXPECT_EQ(storedFailures(), 1);
  ASSERT_TRUE(controller->handleResponse(watch.respond(code, challenge)).has_value());

  // So does the lock.
  failTimes(4);
  const auto lockedReset = controller->resetPairing();
  ASSERT_FALSE(lockedReset.has_value());
  EXPECT_EQ(lockedReset.error(), refusal);
  EXPECT_EQ(controller->startPairing().error(), Error::locked);
  EXPECT_EQ(storedFailures(), 5);
  EXPECT_TRUE(store.value.has_value());
}

// A damaged stored lockout must not reopen pairing: it counts as locked.
TEST_F(MacPairingControllerTests, storedLockoutThatDoesNotDecodeOrCountsBelowZero_isLocked) {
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
    writeStoredValue(value);
    restart();
    EXPECT_EQ(controller->startPairing().error(), Error::locked);
    EXPECT_EQ(controller->handleBegin(watch.begin()).error(), Error::locked);
    ASSERT_TRUE(controller->resetPairing().has_value());
    EXPECT_TRUE(controller->startPairing().has_value());
  }
}

// A failure that cannot be written closes pairing rather than be counted
// in memory only; once the file can be written again, pairing reopens
// with the count kept.
TEST_F(MacPairingControllerTests, lockoutThatCannotBeSaved_closesPairingUntilItCan) {
  const auto [code, challenge] = startAndBegin();
  QFile::remove(settingsPath);
  ASSERT_TRUE(QDir().mkdir(settingsPath));  // the file's place is taken: every write fails
  EXPECT_EQ(controller->handleResponse(watch.respond(code == "000000" ? "111111" : "000000", challenge)).error(),
            Error::lockoutNotSaved);
  EXPECT_FALSE(controller->attemptOpen());
  EXPECT_EQ(controller->startPairing().error(), Error::lockoutNotSaved);
  EXPECT_EQ(controller->handleBegin(watch.begin()).error(), Error::lockoutNotSaved);

  ASSERT_TRUE(QDir().rmdir(settingsPath));
  EXPECT_TRUE(controller->startPairing().has_value());
  EXPECT_EQ(storedFailures(), 1);
}

TEST_F(MacPairingControllerTests, storedLockout_isReloadedAtConstruction) {
  writeStoredValue(QByteArray(R"({"failedAttempts":4,"isLocked":false})"));
  restart();
  EXPECT_TRUE(controller->startPairing().has_value());
  failTimes(1);
  EXPECT_EQ(controller->startPairing().error(), Error::locked);

  writeStoredValue(QByteArray(R"({"failedAttempts":0,"isLocked":true})"));
  restart();
  EXPECT_EQ(controller->startPairing().error(), Error::locked);
}

TEST_F(MacPairingControllerTests, settingsFile_holdsTheLockoutAndNothingOfTheAttempt) {
  const auto [code, challenge] = startAndBegin();
  failTimes(2);
  QFile file(settingsPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_FALSE(text.contains(QByteArray::fromStdString(code)));
  EXPECT_FALSE(text.contains(QByteArray(reinterpret_cast<const char*>(challenge.payload.data()), 16)));
  EXPECT_EQ(storedKeys(), QStringList{MacPairingController::lockoutDefaultsKey});
}

}  // namespace
}  // namespace tavrin
