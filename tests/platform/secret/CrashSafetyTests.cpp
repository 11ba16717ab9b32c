#include "platform/secret/FileCredentialStore.h"
#include "pairing/MacPairingController.h"
#include "receiver/MouseReceiver.h"

#include "SampleCredential.h"
#include "support/ChildProcess.h"
#include "support/CredentialPrinting.h"
#include "support/EventLoop.h"
#include "support/TemporaryDirectory.h"

#include "settings/UserDefaults.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

    UserDefaults settings(settingsPath);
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
    UserDefaults settings(settingsPath);
    MacPairingController controller(
        std::make_unique<FileCredentialStore>(temporary.path() / "store", service, account), settings);
    controller.resetPairing();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return !controller.storeBusy(); }, 10s));
    ASSERT_FALSE(controller.paired());
    controller.startPairing();
    ASSERT_FALSE(controller.code().isEmpty());
    std::optional<PairingMessage> reply;
    controller.handleMessage({PairingMessageType::begin, 0, Bytes(3)}, QUuid::createUuid(),
                             [&](const PairingMessage& answer) { reply = answer; });
    EXPECT_EQ(reply, (PairingMessage{PairingMessageType::reject, 0, {}}));
  }
  UserDefaults reread(settingsPath);
  EXPECT_EQ(PairingLockout::fromJson(reread.value(MacPairingController::lockoutDefaultsKey).toByteArray())
                ->failedAttempts(),
            1);
}

// Every value the hub writes stays readable whatever moment the kill hit,
// and the next writer gets going at once (within killWriterMidway's limit).
TEST(CrashSafetyTests, hubWriterKilledAtAnyMoment_leavesReadableSettings) {
  test::TemporaryDirectory temporary;
  const auto settingsFile = temporary.path() / "settings.conf";
  const QString settingsPath = QString::fromStdString(settingsFile.string());
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    killWriterMidway({"hub", settingsFile.string()}, round);

    UserDefaults settings(settingsPath);
    for (const char* key : {MouseReceiver::pointerSensitivityKey, MouseReceiver::verticalSensitivityKey}) {
      bool converts = false;
      settings.value(key).toDouble(&converts);
      EXPECT_TRUE(converts) << key << " = " << settings.value(key).toString().toStdString();
    }
    const QVariant central = settings.value(MacPairingController::pairedCentralDefaultsKey);
    if (central.isValid()) {
      EXPECT_FALSE(QUuid::fromString(central.toString()).isNull()) << central.toString().toStdString();
    }
    const QVariant lockout = settings.value(MacPairingController::lockoutDefaultsKey);
    ASSERT_EQ(lockout.metaType().id(), QMetaType::QByteArray);
    EXPECT_TRUE(PairingLockout::fromJson(lockout.toByteArray()).has_value());
  }
  // The file takes the next write and keeps it.
  {
    UserDefaults settings(settingsPath);
    settings.setValue(MouseReceiver::pointerSensitivityKey, 2.75);
    EXPECT_TRUE(settings.sync());
  }
  EXPECT_EQ(UserDefaults(settingsPath).doubleValue(MouseReceiver::pointerSensitivityKey, 0), 2.75);
}

}  // namespace
}  // namespace tavrin
