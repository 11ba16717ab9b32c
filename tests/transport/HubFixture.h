/*
 * Builds a working hub around in-memory stores, a recording poster and temporary settings, and
 * plays the watch that talks to it. Both sides use the same fixed credential, so packets sealed
 * here can be verified by the hub. A test passes the nonce from a status read to joinSession and
 * then builds packets in sending order.
 */
#pragma once

#include "protocol/InMemoryCredentialStore.h"
#include "protocol/MacPairingController.h"
#include "protocol/SessionAuthenticator.h"
#include "receiver/MouseReceiver.h"
#include "support/FakeInputTrust.h"
#include "support/RecordingPoster.h"
#include "support/TemporaryDirectory.h"

#include <QSettings>
#include <QUuid>

#include <memory>
#include <optional>

namespace tavrin::test {

// A real hub with a stored credential and the watch's side of a session, for
// tests of the transport in front of it.
class HubFixture {
 public:
  static PairingCredential credential() {
    return *PairingCredential::derive("123456", Bytes(16, 1), Bytes(16, 2), 0xabcdef01);
  }

  HubFixture(MouseReceiver::BluetoothFactory makeBluetooth, const std::optional<QUuid>& pairedCentral) {
    const auto value = MacCredentialStore::encode(credential());
    stored.value = Bytes(value.begin(), value.end());
    if (pairedCentral) {
      defaults.setValue(MouseReceiver::pairedCentralDefaultsKey,
                        pairedCentral->toString(QUuid::WithoutBraces).toUpper());
    }
    auto recording = std::make_unique<RecordingPoster>();
    // Taken before the move, which leaves recording null. The hub owns the poster, so this pointer
    // is valid only while the hub lives.
    poster = recording.get();
    // The clock reads the now member at each call, so a test moves time by assigning to it.
    hub = std::make_unique<MouseReceiver>(std::move(recording), permission,
                                          std::make_unique<InMemoryCredentialStore>(stored), controller, defaults,
                                          std::move(makeBluetooth), [this] { return now; });
    QObject::connect(hub.get(), &MouseReceiver::metricsChanged, [this] { ++commandCalls; });
  }

  // The watch's side of the session the given nonce started.
  void joinSession(const Bytes& nonce) {
    watchSide.emplace(credential(), nonce);
    // Numbering restarts with the session: the first packet gets 1, the next 2.
    counter = 0;
  }

  Bytes packet(MouseCommand command, std::int16_t x = 0, std::int16_t y = 0,
               std::optional<std::uint32_t> timestamp = std::nullopt) {
    // joinSession must have been called, as watchSide is dereferenced unchecked.
    return *watchSide->seal(MousePacket{command, watchSide->sessionID(), ++counter, x, y, timestamp});
  }


  TemporaryDirectory directory;
  QSettings defaults{QString::fromStdString((directory.path() / "defaults.ini").string()), QSettings::IniFormat};
  AccessibilityPermission permission{std::make_unique<FakeInputTrust>()};
  InMemoryCredentialStore::State stored;
  MacPairingController controller{std::make_unique<InMemoryCredentialStore>(stored), defaults};
  WallTime now = WallTime{} + std::chrono::seconds(1'800'000'000);
  RecordingPoster* poster = nullptr;
  // Declared after the permission, controller and settings it is given, so it is destroyed before
  // them.
  std::unique_ptr<MouseReceiver> hub;
  int commandCalls = 0;  // each handleCommands call announces the metrics once
  std::optional<SessionAuthenticator> watchSide;
  std::uint32_t counter = 0;
};

}  // namespace tavrin::test
