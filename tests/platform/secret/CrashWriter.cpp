// Writes without pause until it is killed, so that a test can kill it at
// any moment of a write and then look at what is on disk.
//
//   tavrin_crash_writer file <directory>
//       saves credential 1, 2, 3, ... through the file store
//   tavrin_crash_writer lockout <settings file> <store directory>
//       counts pairing failures up to the lock, resets, and again
//   tavrin_crash_writer hub <settings file>
//       through a hub: pointer settings, a pairing that stores the paired
//       watch, a failure for the lockout, a reset; and again
//
// Prints "ready" once the first write is complete.

#include "platform/secret/FileCredentialStore.h"
#include "pairing/MacPairingController.h"

#include "SampleCredential.h"

#include "settings/UserDefaults.h"
#include "support/HubFixture.h"
#include "support/PairingWatch.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr const char* service = "dev.local.ostrel.mac.credential";
constexpr const char* account = "pairing";

void ready() {
  std::puts("ready");
  std::fflush(stdout);
}

int writeCredentials(const char* directory) {
  tavrin::FileCredentialStore store(directory, service, account);
  for (std::uint32_t pairingID = 1;; ++pairingID) {
    if (!store.save(tavrin::test::sampleCredential(pairingID))) return 1;
    if (pairingID == 1) ready();
  }
}

int writeLockouts(const char* settingsFile, const char* storeDirectory, int argc, char** argv) {
  QCoreApplication application(argc, argv);
  tavrin::UserDefaults settings(QString::fromLocal8Bit(settingsFile));
  tavrin::MacPairingController controller(
      std::make_unique<tavrin::FileCredentialStore>(storeDirectory, service, account), settings);
  bool refused = false;
  QObject::connect(&controller, &tavrin::MacPairingController::news,
                   [&](tavrin::PairingNews news) { refused = refused || news == tavrin::PairingNews::resetRefused; });
  const auto reset = [&] {
    controller.resetPairing();
    while (controller.storeBusy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !refused;
  };
  const QUuid central = tavrin::test::pairedWatch;
  const tavrin::PairingMessage garbage{tavrin::PairingMessageType::begin, 0, tavrin::Bytes(3)};
  bool first = true;
  for (;;) {
    // Failures count only while a code is shown; a kill may have left it
    // locked.
    controller.startPairing();
    if (controller.code().isEmpty()) {
      if (!reset()) return 1;
      continue;
    }
    for (int i = 0; i < tavrin::PairingLockout::maximumFailures; ++i) {
      controller.handleMessage(garbage, central, [](const tavrin::PairingMessage&) {});
      if (first) ready();
      first = false;
    }
    if (!reset()) return 1;
  }
}

// Every settings write the hub makes, over and over.
int writeThroughHub(const char* settingsFile, int argc, char** argv) {
  QCoreApplication application(argc, argv);
  tavrin::test::HubFixture fixture({.settingsFile = QString::fromLocal8Bit(settingsFile)});
  tavrin::MouseReceiver& hub = fixture.hub();
  tavrin::test::PairingWatch watch;
  const QUuid central = tavrin::test::pairedWatch;
  for (int round = 0;; ++round) {
    hub.setPointerSensitivity(0.5 + (round % 10) * 0.25);
    hub.setVerticalSensitivity(2.0 - (round % 6) * 0.25);
    hub.setReverseHorizontal(round % 2 == 0);
    hub.setReverseVertical(round % 3 == 0);
    hub.startPairing();
    const std::string code = hub.pairingCode().toStdString();
    const auto challenge = fixture.pairing(watch.begin(), central);
    if (!challenge) return 1;
    // A wrong code first (a failure for the lockout), then the right one.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    fixture.pairing(watch.respond(wrong, *challenge), central);
    fixture.pairing(watch.respond(code, *challenge), central);
    if (!hub.paired()) return 1;
    // The pointer settings reach the file when the event loop syncs them.
    QCoreApplication::processEvents();
    if (round == 0) ready();
    fixture.resetPairing();
    QCoreApplication::processEvents();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "file") == 0) return writeCredentials(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "lockout") == 0) return writeLockouts(argv[2], argv[3], argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "hub") == 0) return writeThroughHub(argv[2], argc, argv);
  std::fputs("usage: tavrin_crash_writer file <directory> | lockout <settings file> <store directory> | hub <settings file>\n", stderr);
  return 2;
}
