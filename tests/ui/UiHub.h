#pragma once

#include "protocol/InMemoryCredentialStore.h"
#include "protocol/MacPairingController.h"
#include "receiver/MouseReceiver.h"
#include "support/FakeInputTrust.h"
#include "support/NoBluetooth.h"
#include "support/RecordingPoster.h"
#include "support/TemporaryDirectory.h"

#include <QSettings>

#include <memory>
#include <optional>

namespace tavrin::test {

// A real hub for the views: paired with one watch, no radio, a trust check
// the test sets, settings in a temporary file. It can open a session and
// send sealed commands as the watch would.
class UiHub {
 public:
  UiHub();

  MouseReceiver& hub() { return *receiver; }

  void setTrusted(bool trusted);
  void connectWatch();
  void sendArm();
  void sendMoves(int count);

  std::shared_ptr<FakeInputTrust::State> trust = std::make_shared<FakeInputTrust::State>();
  TemporaryDirectory directory;
  QSettings defaults{QString::fromStdString((directory.path() / "defaults.ini").string()), QSettings::IniFormat};
  AccessibilityPermission permission{std::make_unique<FakeInputTrust>(trust)};
  InMemoryCredentialStore::State stored;
  MacPairingController controller{std::make_unique<InMemoryCredentialStore>(stored), defaults};
  std::unique_ptr<MouseReceiver> receiver;

 private:
  bool send(std::vector<Bytes> batch);
  Bytes packet(MouseCommand command, std::int16_t x = 0, std::int16_t y = 0);

  std::optional<SessionAuthenticator> watchSide_;
  std::uint32_t counter_ = 0;
};

}  // namespace tavrin::test
