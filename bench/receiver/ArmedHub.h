#pragma once

// A hub with an armed session and the watch's side of it, for benchmarks.
#include "protocol/MacPairingController.h"
#include "receiver/MouseReceiver.h"

#include <QTemporaryDir>

#include <memory>

namespace tavrin::bench {

inline const QUuid watch = QUuid::fromString(QStringLiteral("5c7e9a0b-1d2f-4e3a-9b8c-7d6e5f4a3b2c"));

inline PairingCredential credential() {
  return *PairingCredential::derive("123456", Bytes(16, 1), Bytes(16, 2), 99);
}

// Queues actions and does nothing else.
class QueueingPoster final : public MouseEventPosting {
 public:
  QueueingPoster() { queued.reserve(1 << 16); }
  void post(const InputAction& action) override {
    if (queued.size() == queued.capacity()) queued.clear();
    queued.push_back(action);
  }
  void configure(double, double, bool, bool) override {}
  void reset() override {}
  void shutdown() override {}
  std::vector<InputAction> queued;
};

class FixedStore final : public MacCredentialStore {
 public:
  std::expected<std::optional<PairingCredential>, MacKeychainError> load() override {
    return std::optional<PairingCredential>(credential());
  }
  std::expected<void, MacKeychainError> save(const PairingCredential&) override { return {}; }
  std::expected<void, MacKeychainError> remove() override { return {}; }
};

class AlwaysTrusted final : public InputTrust {
 public:
  Check check() override { return {true, {}}; }
};

class NoBluetooth final : public BluetoothReceiver {
 public:
  void start() override {}
  void resetPairingState() override {}
};

// The hub with an armed session, and the watch's authenticator for it.
struct ArmedHub {
  QTemporaryDir directory;
  QSettings defaults{directory.filePath("defaults.ini"), QSettings::IniFormat};
  AccessibilityPermission permission;
  MacPairingController controller{std::make_unique<FixedStore>(), defaults};
  WallTime now = std::chrono::system_clock::now();
  MouseReceiver hub;
  std::optional<SessionAuthenticator> watchSide;
  std::uint32_t counter = 0;

  explicit ArmedHub(std::unique_ptr<MouseEventPosting> poster = std::make_unique<QueueingPoster>(),
                    std::unique_ptr<InputTrust> trust = std::make_unique<AlwaysTrusted>())
      : permission(std::move(trust)),
        hub(std::move(poster), permission, std::make_unique<FixedStore>(), controller,
            (defaults.setValue(MouseReceiver::pairedCentralDefaultsKey, watch.toString()), defaults),
            [](MouseReceiver&) { return std::make_unique<NoBluetooth>(); }, [this] { return now; }) {
    newSession();
  }

  void newSession() {
    watchSide.emplace(credential(), *hub.sessionNonce(watch));
    counter = 0;
    hub.handleCommands({seal(MouseCommand::arm)}, watch, now);
  }

  Bytes seal(MouseCommand command) {
    return *watchSide->seal(MousePacket{command, watchSide->sessionID(), ++counter, 3, -2, std::nullopt});
  }
};

}  // namespace tavrin::bench
