// Writes without pause until it is killed, so that a test can kill it at
// any moment of a write and then look at what is on disk.
//
//   tavrin_crash_writer file <directory>
//       saves credential 1, 2, 3, ... through the file store
//   tavrin_crash_writer lockout <settings file> <store directory>
//       counts pairing failures up to the lock, resets, and again
//
// Prints "ready" once the first write is complete.

#include "platform/secret/FileCredentialStore.h"
#include "protocol/MacPairingController.h"

#include "SampleCredential.h"

#include <QSettings>

#include <cstdio>
#include <cstring>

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

int writeLockouts(const char* settingsFile, const char* storeDirectory) {
  QSettings settings(QString::fromLocal8Bit(settingsFile), QSettings::IniFormat);
  tavrin::MacPairingController controller(
      std::make_unique<tavrin::FileCredentialStore>(storeDirectory, service, account), settings);
  const tavrin::PairingMessage garbage{tavrin::PairingMessageType::reject, 0, {}};
  bool first = true;
  for (;;) {
    while (controller.handleBegin(garbage).error() != tavrin::MacPairingControllerError::locked) {
      if (first) ready();
      first = false;
    }
    if (!controller.resetPairing()) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "file") == 0) return writeCredentials(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "lockout") == 0) return writeLockouts(argv[2], argv[3]);
  std::fputs("usage: tavrin_crash_writer file <directory> | lockout <settings file> <store directory>\n", stderr);
  return 2;
}
