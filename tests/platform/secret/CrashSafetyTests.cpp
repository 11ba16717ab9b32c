#include "platform/secret/FileCredentialStore.h"
#include "protocol/MacPairingController.h"

#include "SampleCredential.h"
#include "support/ChildProcess.h"
#include "support/CredentialPrinting.h"
#include "support/TemporaryDirectory.h"

#include <QSettings>

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int rounds = 40;
constexpr const char* service = "dev.local.ostrel.mac.credential";
constexpr const char* account = "pairing";

// Starts the writer, lets it write for a while, and kills it with SIGKILL.
void killWriterMidway(const std::vector<std::string>& arguments, int round) {
  test::ChildProcess::Options options;
  options.arguments = {TAVRIN_CRASH_WRITER};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.environment = test::inheritedEnvironment({"PATH", "HOME", "TMPDIR"}, {});
  options.captureStandardOutput = true;
  test::ChildProcess writer(options);
  ASSERT_EQ(writer.readLine(5s), "ready");
  // Spread the kills over the whole length of a write.
  std::this_thread::sleep_for(std::chrono::microseconds(round * 397 % 20000));
  const int status = writer.kill(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself";
}

mode_t modeOf(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(CrashSafetyTests, fileStoreKilledAtAnyMoment_leavesAWholeCredential) {
  test::TemporaryDirectory temporary;
  const auto directory = temporary.path() / "tavrin";
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    killWriterMidway({"file", directory.string()}, round);

    const auto loaded = FileCredentialStore(directory, service, account).load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ(**loaded, test::sampleCredential((*loaded)->pairingID));
    // Not even a left-over temporary file may be readable by others.
    EXPECT_EQ(modeOf(directory), 0700u);
    for (const auto& entry : fs::directory_iterator(directory)) {
      EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
    }
  }
}

// The writer is started again right after each kill, and must get going
// within the five seconds killWriterMidway allows: a lock file that a kill left
// behind may hold it up for about a second, not for Qt's 30 s.
TEST(CrashSafetyTests, lockoutWriterKilledAtAnyMoment_leavesAReadableLockout) {
  test::TemporaryDirectory temporary;
  const auto settingsFile = temporary.path() / "settings.conf";
  const QString settingsPath = QString::fromStdString(settingsFile.string());
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    killWriterMidway({"lockout", settingsFile.string(), (temporary.path() / "store").string()}, round);

    QSettings settings(settingsPath, QSettings::IniFormat);
    ASSERT_EQ(settings.status(), QSettings::NoError);
    const QVariant stored = settings.value(MacPairingController::lockoutDefaultsKey);
    ASSERT_EQ(stored.metaType().id(), QMetaType::QByteArray);
    const auto lockout = PairingLockout::fromJson(stored.toByteArray());
    ASSERT_TRUE(lockout.has_value()) << stored.toByteArray().toStdString();
    EXPECT_GE(lockout->failedAttempts(), 0);
    EXPECT_LE(lockout->failedAttempts(), PairingLockout::maximumFailures);
    EXPECT_EQ(lockout->isLocked(), lockout->failedAttempts() >= PairingLockout::maximumFailures);
  }
  // A lock file left by a killed writer does not keep the next one out.
  {
    QSettings settings(settingsPath, QSettings::IniFormat);
    MacPairingController controller(
        std::make_unique<FileCredentialStore>(temporary.path() / "store", service, account), settings);
    ASSERT_TRUE(controller.resetPairing().has_value());
    EXPECT_EQ(controller.handleBegin({PairingMessageType::reject, 0, {}}).error(),
              MacPairingControllerError::invalidBegin);
  }
  QSettings reread(settingsPath, QSettings::IniFormat);
  EXPECT_EQ(PairingLockout::fromJson(reread.value(MacPairingController::lockoutDefaultsKey).toByteArray())
                ->failedAttempts(),
            1);
}

}  // namespace
}  // namespace tavrin
