// The headless receiver on a machine without bluetoothd: it says so, keeps
// running, and takes Bluetooth up when bluetoothd appears.
#include "platform/bluez/PrivateSystemBus.h"
#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Reads the receiver's lines until one equals `wanted`.
bool waitForLine(test::ChildProcess& process, const std::string& wanted, std::chrono::milliseconds timeout,
                 std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto line = process.readLine(left);
    if (!line) return false;
    seen += *line + "\n";
    if (*line == wanted) return true;
  }
  return false;
}

TEST(HeadlessBluetoothTests, withoutBluetoothd_saysUnavailableKeepsRunningAndPicksItUpLater) {
  test::TemporaryDirectory directory;
  test::PrivateSystemBus bus(directory.path() / "bus");
  test::ChildProcess::Options options;
  // The tests run as root on the build machine.
  options.arguments = {TAVRIN_RECEIVER, "--headless", "--allow-root"};
  options.environment = test::inheritedEnvironment(
      {"PATH"}, {"HOME=" + directory.path().string(), "XDG_CONFIG_HOME=" + directory.path().string(),
                 "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()});
  options.captureStandardOutput = true;
  options.standardError = directory.path() / "receiver.log";
  test::ChildProcess receiver(options);

  std::string seen;
  ASSERT_TRUE(waitForLine(receiver, "status: Bluetooth unavailable or off", 10s, seen)) << seen;
  EXPECT_TRUE(receiver.running());

  test::ChildProcess::Options bluezOptions;
  bluezOptions.arguments = {TAVRIN_BLUEZ_STANDIN, bus.address()};
  bluezOptions.environment = test::inheritedEnvironment({"PATH"}, {});
  bluezOptions.captureStandardOutput = true;
  bluezOptions.standardError = directory.path() / "bluez.log";
  test::ChildProcess bluez(bluezOptions);
  ASSERT_EQ(bluez.readLine(10s), std::optional<std::string>("ready"));

  EXPECT_TRUE(waitForLine(receiver, "status: Waiting for watch", 10s, seen)) << seen;
  EXPECT_TRUE(receiver.running());
}

}  // namespace
}  // namespace tavrin
