// The headless receiver on a machine without bluetoothd: it says so, keeps
// running, and takes Bluetooth up when bluetoothd appears.
#include "platform/bluez/PrivateSystemBus.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/SilentNameOwner.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Reads the receiver's lines until one is `wanted`.
bool waitForLine(test::ChildProcess& process, const std::function<bool(const std::string&)>& wanted,
                 std::chrono::milliseconds timeout, std::string& seen) {
  // The deadline is fixed once, so lines that are not wanted use up the wait instead of renewing
  // it. With a timeout of 10 s and 3 s gone on earlier lines, the next read gets about 7 s.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto line = process.readLine(left);
    // No line from readLine ends the wait as a failure, even with time left on the deadline.
    if (!line) return false;
    // Added before the match is tested, so `seen` also holds the line that ended the wait. Lines
    // stay in it across calls that pass the same string.
    seen += *line + "\n";
    if (wanted(*line)) return true;
  }
  return false;
}

bool waitForLine(test::ChildProcess& process, const std::string& wanted, std::chrono::milliseconds timeout,
                 std::string& seen) {
  return waitForLine(process, [&](const std::string& line) { return line == wanted; }, timeout, seen);
}

// With no session bus unless given one.
test::ChildProcess::Options receiverOptions(const test::TemporaryDirectory& directory, const std::string& busAddress,
                                            std::string sessionBus = {}) {
  // An address with no socket behind it, rather than an unset variable, keeps the receiver from
  // looking up the session bus of whoever runs the tests.
  if (sessionBus.empty()) sessionBus = "unix:path=" + directory.path().string() + "/no-session-bus";
  test::ChildProcess::Options options;
  // The tests run as root on the build machine.
  options.arguments = {TAVRIN_RECEIVER, "--headless", "--allow-root"};
  options.environment = test::inheritedEnvironment(
      {"PATH"}, {"HOME=" + directory.path().string(), "XDG_CONFIG_HOME=" + directory.path().string(),
                 "DBUS_SESSION_BUS_ADDRESS=" + sessionBus,
                 "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress});
  options.captureStandardOutput = true;
  // Only standard output feeds readLine; what the receiver writes to standard error goes to this
  // file and does not show in `seen`.
  options.standardError = directory.path() / "receiver.log";
  return options;
}

// Returns null unless the first line within 10 s is "ready", so callers assert on the pointer
// before going on. The caller holds the process for as long as org.bluez is to stay on the bus.
std::unique_ptr<test::ChildProcess> startBluez(const test::TemporaryDirectory& directory, const std::string& busAddress) {
  test::ChildProcess::Options options;
  options.arguments = {TAVRIN_BLUEZ_STANDIN, busAddress};
  options.environment = test::inheritedEnvironment({"PATH"}, {});
  options.captureStandardOutput = true;
  options.standardError = directory.path() / "bluez.log";
  auto bluez = std::make_unique<test::ChildProcess>(options);
  // Comparing optionals covers both failures at once: no line in time and a line other than
  // "ready".
  if (bluez->readLine(10s) != std::optional<std::string>("ready")) {
    return nullptr;
  }
  return bluez;
}

TEST(HeadlessBluetoothTests, withoutBluetoothd_saysUnavailableKeepsRunningAndPicksItUpLater) {
  test::TemporaryDirectory directory;
  test::PrivateSystemBus bus(directory.path() / "bus");
  test::ChildProcess receiver(receiverOptions(directory, bus.address()));

  std::string seen;
  ASSERT_TRUE(waitForLine(receiver, "status: Bluetooth unavailable or off", 10s, seen)) << seen;
  EXPECT_TRUE(receiver.running());

  // Started on the bus the receiver is already connected to, and only after the unavailable status
  // was read, so the next status can only come from the receiver noticing the change while it
  // runs.
  const auto bluez = startBluez(directory, bus.address());
  ASSERT_TRUE(bluez);

  EXPECT_TRUE(waitForLine(receiver, "status: Waiting for watch", 10s, seen)) << seen;
  EXPECT_TRUE(receiver.running());
}

// Services asked at start-up own their names and never answer: the
// receiver advertises and says it waits for the watch within a second of
// its launch, before rtkit's bound has passed; the poster's raise is
// reported after, with what rtkit did.
TEST(HeadlessBluetoothTests, servicesNeverAnswering_receiverReadyWithinASecond) {
  struct Case {
    const char* name;
    bool silentSecretService;
    const char* store;
  };
  const Case cases[] = {
      {"rtkit silent", false, "credential_store=file"},
      {"rtkit and the Secret Service silent", true, "credential_store=secret-service"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory directory;
    test::PrivateSystemBus bus(directory.path() / "bus", false,
                               "    <allow own=\"org.freedesktop.RealtimeKit1\"/>\n"
                               "    <allow send_destination=\"org.freedesktop.RealtimeKit1\"/>\n");
    // Up and ready before the clock starts, so its own start does not count towards the receiver's
    // second.
    const auto bluez = startBluez(directory, bus.address());
    ASSERT_TRUE(bluez);
    const test::SilentNameOwner rtkit(bus.address(), "org.freedesktop.RealtimeKit1");
    // Declared outside the branch and before the receiver, so they outlive it: locals are
    // destroyed in reverse order. In the first case both stay empty and the receiver gets the
    // address without a socket.
    std::optional<test::PrivateSessionBus> session;
    std::optional<test::SilentNameOwner> secrets;
    if (c.silentSecretService) {
      session.emplace(directory.path() / "session");
      secrets.emplace(session->address(), "org.freedesktop.secrets");
    }

    const auto launched = std::chrono::steady_clock::now();
    test::ChildProcess receiver(receiverOptions(directory, bus.address(), session ? session->address() : ""));
    std::string seen;
    // The wait is far longer than the bound under test, so a slow start still gets measured: ready
    // after 1.4 s passes here and fails below with "1400 ms".
    ASSERT_TRUE(waitForLine(receiver, "status: Waiting for watch", 10s, seen)) << seen;
    const auto ready = std::chrono::steady_clock::now() - launched;
    ::testing::Test::RecordProperty(std::string("ready_ms ") + c.name,
                                    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(ready).count()));

    EXPECT_LT(ready, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(ready).count() << " ms\n" << seen;
    EXPECT_NE(seen.find(c.store), std::string::npos) << seen;
    // This must come before the next wait. So far `seen` ends with the waiting status, so a
    // scheduling line in it would have been printed first; the next wait adds that line.
    EXPECT_EQ(seen.find("poster_scheduling="), std::string::npos) << "start-up waited for rtkit:\n" << seen;
    const auto scheduling = [](const std::string& line) { return line.starts_with("poster_scheduling="); };
    ASSERT_TRUE(waitForLine(receiver, scheduling, 10s, seen)) << seen;
    EXPECT_NE(seen.find("org.freedesktop.DBus.Error.NoReply"), std::string::npos) << seen;
    EXPECT_TRUE(receiver.running());
  }
}

}  // namespace
}  // namespace tavrin
