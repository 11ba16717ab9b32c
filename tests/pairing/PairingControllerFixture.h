#pragma once

#include "pairing/MacPairingController.h"

#include "settings/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/PairingWatch.h"
#include "support/TemporaryDirectory.h"

#include <QSettings>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

inline const QUuid ownerCentral = QUuid::fromString(QStringLiteral("3a1c5e7f-2b4d-4f6a-8c9e-0d1f2a3b4c5d"));
inline const QUuid strangerCentral = QUuid::fromString(QStringLiteral("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a"));

// A controller as the program runs it: messages in through handleMessage,
// replies however late they come, the store on its own thread, the news
// it tells recorded, and its settings file read back as another program
// would.
class PairingControllerFixture {
 public:
  using StoreFactory = std::function<std::unique_ptr<MacCredentialStore>()>;

  explicit PairingControllerFixture(StoreFactory makeStore) : makeStore_(std::move(makeStore)) {}

  // A new controller on the same settings file and store, as after a
  // restart; by default once its first read of the store answered.
  void restart(bool awaitFirstRead = true) {
    controller.reset();
    settings = std::make_unique<UserDefaults>(settingsPath);
    controller = std::make_unique<MacPairingController>(makeStore_(), *settings);
    QObject::connect(controller.get(), &MacPairingController::news, [this](PairingNews told) { heard.push_back(told); });
    if (awaitFirstRead) settle();
  }

  bool settle() {
    return runEventLoopUntil([this] { return !controller->storeBusy(); }, std::chrono::seconds(10));
  }

  // One message and its reply; nothing when the controller ignores it.
  std::optional<PairingMessage> send(const PairingMessage& message, const QUuid& central = ownerCentral) {
    auto reply = std::make_shared<std::optional<PairingMessage>>();
    if (!controller->handleMessage(message, central, [reply](const PairingMessage& answer) { *reply = answer; })) {
      return std::nullopt;
    }
    runEventLoopUntil([&] { return reply->has_value(); }, std::chrono::seconds(10));
    return *reply;
  }

  // The news a code request told: codeShown, locked or settingsUnwritable.
  PairingNews startPairing() {
    heard.clear();
    controller->startPairing();
    EXPECT_EQ(heard.size(), 1u);
    return heard.empty() ? PairingNews::failed : heard.back();
  }

  // True once the store removed the credential.
  bool reset() {
    heard.clear();
    controller->resetPairing();
    settle();
    return !heard.empty() && heard.back() == PairingNews::reset;
  }

  // Code and challenge of a fresh attempt, with the owner's begin accepted.
  std::pair<std::string, PairingMessage> startAndBegin() {
    EXPECT_EQ(startPairing(), PairingNews::codeShown);
    const std::string code = controller->code().toStdString();
    const auto challenge = send(watch.begin());
    EXPECT_TRUE(challenge && challenge->type == PairingMessageType::challenge);
    return {code, challenge.value_or(PairingMessage{})};
  }

  // Failures inside an attempt: one is opened first if no code is shown.
  void failTimes(int count) {
    if (controller->code().isEmpty()) {
      ASSERT_EQ(startPairing(), PairingNews::codeShown);
    }
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(send({PairingMessageType::begin, 0, Bytes(3)}), rejection(0));
    }
  }

  static PairingMessage rejection(std::uint32_t pairingID) { return {PairingMessageType::reject, pairingID, {}}; }

  // The lockout as it is on disk, read through a settings object of its own.
  std::optional<PairingLockout> storedLockout() const {
    UserDefaults fresh(settingsPath);
    const QVariant value = fresh.value(MacPairingController::lockoutDefaultsKey);
    if (!value.isValid()) return std::nullopt;
    return PairingLockout::fromJson(value.toByteArray());
  }

  std::int64_t storedFailures() const {
    const auto lockout = storedLockout();
    return lockout ? lockout->failedAttempts() : 0;
  }

  // Every key the settings file holds, as another program would read it.
  QStringList storedKeys() const {
    settings->sync();
    return QSettings(settingsPath, QSettings::IniFormat).allKeys();
  }

  void writeStoredValue(const char* key, const QVariant& value) const {
    UserDefaults fresh(settingsPath);
    fresh.setValue(key, value);
  }

  // First, so that it goes last.
  TemporaryDirectory directory;
  QString settingsPath = QString::fromStdString((directory.path() / "settings.conf").string());
  std::unique_ptr<UserDefaults> settings;
  std::unique_ptr<MacPairingController> controller;
  std::vector<PairingNews> heard;
  PairingWatch watch;

 private:
  StoreFactory makeStore_;
};

}  // namespace tavrin::test
