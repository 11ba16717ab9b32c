#pragma once

#include "output/AccessibilityPermission.h"
#include "receiver/MouseReceiver.h"
#include "settings/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeInputTrust.h"
#include "support/InMemoryCredentialStore.h"
#include "support/NoBluetooth.h"
#include "support/RecordingPoster.h"
#include "support/StatusPrinting.h"
#include "support/TemporaryDirectory.h"
#include "support/WatchSender.h"

#include <QUuid>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

inline const QUuid pairedWatch = QUuid::fromString(QStringLiteral("5c7e9a0b-1d2f-4e3a-9b8c-7d6e5f4a3b2c"));

inline PairingCredential storedCredential() {
  return *PairingCredential::derive("123456", Bytes(16, 1), Bytes(16, 2), 0xabcdef01);
}

// What a HubFixture builds its hub from; every part has a default.
struct HubParts {
  std::unique_ptr<MouseEventPosting> poster;            // default: a RecordingPoster, kept in `poster`
  std::unique_ptr<MacCredentialStore> store;            // default: in memory, over `stored`
  std::unique_ptr<InputTrust> trust;                    // default: a fake answered through `trust`
  MouseReceiver::BluetoothFactory bluetooth;            // default: no radio
  MouseReceiver::Clock clock;                           // default: `now`, moved by the test
  std::optional<QUuid> pairedCentral = pairedWatch;
  QString settingsFile;  // default: defaults.ini in a folder of the fixture's own
  bool awaitFirstLoad = true;  // hub() returns once the store's first read answered
};

// A real hub on test doubles, and the watch's side of its session: a
// settings file in a folder of its own, an in-memory credential store that
// holds storedCredential(), a trust check the test answers, a clock the test
// moves and no radio. Any part can be swapped before hub() first builds the
// hub.
class HubFixture {
  // First, so that the members below can take their parts.
  HubParts parts_;

 public:
  explicit HubFixture(HubParts parts = {}) : parts_(std::move(parts)) {
    const auto value = MacCredentialStore::encode(storedCredential());
    stored.value = Bytes(value.begin(), value.end());
    if (parts_.pairedCentral) {
      defaults.setValue(MacPairingController::pairedCentralDefaultsKey,
                        parts_.pairedCentral->toString(QUuid::WithoutBraces).toUpper());
    }
  }

  MouseReceiver& hub() {
    if (!hub_) build();
    return *hub_;
  }
  bool built() const { return hub_ != nullptr; }
  // Runs the event loop until the hub's credential store has answered
  // everything asked of it so far.
  bool settle() {
    return runEventLoopUntil([this] { return !hub().credentialStoreBusy(); }, std::chrono::seconds(10));
  }
  // One pairing message and its reply, however late the reply comes;
  // nothing when the hub ignores the message.
  std::optional<PairingMessage> pairing(const PairingMessage& message, const QUuid& central) {
    return pairingReply(hub(), message, central);
  }
  static std::optional<PairingMessage> pairingReply(MouseReceiver& hub, const PairingMessage& message,
                                                    const QUuid& central) {
    auto reply = std::make_shared<std::optional<PairingMessage>>();
    if (!hub.handlePairingMessage(message, central, [reply](const PairingMessage& answer) { *reply = answer; })) {
      return std::nullopt;
    }
    runEventLoopUntil([&] { return reply->has_value(); }, std::chrono::seconds(10));
    return *reply;
  }
  // A reset, once the store has answered it.
  void resetPairing() {
    hub().resetPairing();
    settle();
  }
  void destroyHub() { hub_.reset(); }

  // The watch's side of the session the given nonce started.
  void joinSession(const Bytes& nonce) { watchSide.emplace(storedCredential(), nonce); }

  // Reads a session nonce from the hub as `central` and joins that session.
  bool openSession(const QUuid& central = pairedWatch) {
    const auto nonce = hub().sessionNonce(central);
    if (nonce) joinSession(*nonce);
    return nonce.has_value();
  }

  Bytes packet(MouseCommand command, std::int16_t x = 0, std::int16_t y = 0,
               std::optional<std::uint32_t> timestamp = std::nullopt) {
    return watchSide->seal({command, x, y, timestamp});
  }

  std::vector<Bytes> batch(std::initializer_list<Send> sends) { return watchSide->batch(sends); }

  // One batch from `central` at `now`, the poster's record cleared first.
  bool send(const std::vector<Bytes>& packets, const QUuid& central = pairedWatch) {
    if (poster) poster->calls.clear();
    return hub().handleCommands(packets, central, now);
  }

  TemporaryDirectory directory;
  UserDefaults defaults{parts_.settingsFile.isEmpty()
                            ? QString::fromStdString((directory.path() / "defaults.ini").string())
                            : parts_.settingsFile};
  std::shared_ptr<FakeInputTrust::State> trust = std::make_shared<FakeInputTrust::State>();
  AccessibilityPermission permission{parts_.trust ? std::move(parts_.trust) : std::make_unique<FakeInputTrust>(trust)};
  InMemoryCredentialStore::State stored;
  ControlTime now = ControlTime{} + std::chrono::seconds(1'800'000'000);
  RecordingPoster* poster = nullptr;
  int commandCalls = 0;  // each handleCommands call announces the metrics once
  std::optional<WatchSender> watchSide;

 private:
  void build() {
    std::unique_ptr<MouseEventPosting> made = std::move(parts_.poster);
    if (!made) {
      auto recording = std::make_unique<RecordingPoster>();
      poster = recording.get();
      made = std::move(recording);
    }
    std::unique_ptr<MacCredentialStore> store = std::move(parts_.store);
    if (!store) store = std::make_unique<InMemoryCredentialStore>(stored);
    MouseReceiver::BluetoothFactory bluetooth = parts_.bluetooth;
    if (!bluetooth) bluetooth = [](MouseReceiver&) { return std::make_unique<NoBluetooth>(); };
    MouseReceiver::Clock clock = parts_.clock;
    if (!clock) clock = [this] { return now; };
    hub_ = std::make_unique<MouseReceiver>(std::move(made), permission, std::move(store), defaults,
                                           std::move(bluetooth), std::move(clock));
    QObject::connect(hub_.get(), &MouseReceiver::metricsChanged, [this] { ++commandCalls; });
    // The first read of the credential runs off this thread; tests start
    // from a hub that has it.
    if (parts_.awaitFirstLoad) settle();
  }

  std::unique_ptr<MouseReceiver> hub_;
};

}  // namespace tavrin::test
