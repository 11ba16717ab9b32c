// Why Bluetooth is not ready, asked of a real dbus-daemon with bluetoothd's
// stand-in (or without it), and the kernel's radio switches as files.
#include "platform/bluez/BluezAvailability.h"
#include "platform/bluez/BluezStandIn.h"
#include "platform/bluez/PrivateSystemBus.h"
#include "support/EventLoop.h"
#include "support/TemporaryDirectory.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Condition = BluezAvailability::Condition;
using test::BluezStandIn;

class BluezAvailabilityTests : public ::testing::Test {
 protected:
  ~BluezAvailabilityTests() override {
    bluez.reset();
    if (!connectionName.isEmpty()) QDBusConnection::disconnectFromBus(connectionName);
  }

  void startBus(bool refuseBluez = false) {
    bus = std::make_unique<test::PrivateSystemBus>(directory.path() / "bus", refuseBluez);
    // Qt keeps connections by name for the whole process, and asking for a name in use returns the
    // old connection. The counter gives each start its own: availability-1, availability-2 and so
    // on.
    static int connections = 0;
    connectionName = QStringLiteral("availability-%1").arg(++connections);
    connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName);
    ASSERT_TRUE(connection.isConnected());
  }

  // One radio switch as /sys/class/rfkill shows it.
  void radioSwitch(const std::string& name, const std::string& type, bool soft, bool hard) {
    const auto folder = directory.path() / "rfkill" / name;
    std::filesystem::create_directories(folder);
    // Each temporary stream closes at the end of its statement, so the file is complete before a
    // check reads it.
    std::ofstream(folder / "type") << type << "\n";
    std::ofstream(folder / "soft") << (soft ? "1" : "0") << "\n";
    std::ofstream(folder / "hard") << (hard ? "1" : "0") << "\n";
  }

  // The answer comes over the bus, so the check must still be running right after check() returns;
  // the event loop then turns until it ends. This does not suit a check that settles at once, as
  // without a bus.
  Condition checked(BluezAvailability& availability) {
    availability.check();
    EXPECT_TRUE(availability.checking());
    EXPECT_TRUE(test::runEventLoopUntil([&] { return !availability.checking(); }, 5s));
    return availability.condition();
  }

  BluezAvailability::Options options() const {
    // The folder replaces the machine's own radio switches, so a blocked radio on the test machine
    // changes nothing. The 2000 ms stay below the 5 s that checked() waits.
    return {QString::fromStdString((directory.path() / "rfkill").string()), 2000ms};
  }

  test::TemporaryDirectory directory;
  std::unique_ptr<test::PrivateSystemBus> bus;
  QString connectionName;
  // QDBusConnection has no default constructor, so this starts unconnected until startBus assigns
  // a real one.
  QDBusConnection connection{QString()};
  std::unique_ptr<BluezStandIn> bluez;
};

TEST_F(BluezAvailabilityTests, eachReasonFromWhatTheSystemShows) {
  struct Case {
    const char* name;
    bool bluetoothd;
    BluezStandIn::Options bluez;
    bool blockedSwitch;
    Condition expected;
    const char* report;
  };
  const Case cases[] = {
      {"no bluetoothd", false, {}, false, Condition::noBluetoothd, "bluetooth=no-bluetoothd"},
      {"ready", true, {}, false, Condition::ready, "bluetooth=ready"},
      {"no adapter", true, {.adapter = false}, false, Condition::noAdapter, "bluetooth=no-adapter"},
      {"no adapter, radio blocked", true, {.adapter = false}, true, Condition::adapterBlocked, "bluetooth=adapter-blocked"},
      {"switched off", true, {.powered = false}, false, Condition::adapterOff, "bluetooth=adapter-off"},
      {"off and blocked", true, {.powered = false}, true, Condition::adapterBlocked, "bluetooth=adapter-blocked"},
      {"no LE advertising", true, {.canAdvertise = false}, false, Condition::noLowEnergy, "bluetooth=no-le-advertising"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is shared by the cases. Without this, rfkill1 from "no adapter, radio blocked"
    // would still be there for "switched off", which expects adapterOff.
    std::filesystem::remove_all(directory.path() / "rfkill");
    // A switch of another kind never counts.
    radioSwitch("rfkill0", "wlan", true, true);
    // Soft blocked but not hard blocked: one of the two is enough.
    if (c.blockedSwitch) radioSwitch("rfkill1", "bluetooth", true, false);
    startBus();
    if (c.bluetoothd) bluez = std::make_unique<BluezStandIn>(bus->address(), c.bluez);
    BluezAvailability availability(connection, options());
    EXPECT_EQ(checked(availability), c.expected);
    EXPECT_EQ(availability.reportLine(), c.report);
    EXPECT_EQ(availability.reason().isEmpty(), c.expected == Condition::ready) << "a reason unless ready";
    EXPECT_EQ(availability.advice().isEmpty(), c.expected == Condition::ready) << "something to do unless ready";
    EXPECT_FALSE(availability.checkedAt().isEmpty());
    bluez.reset();
    QDBusConnection::disconnectFromBus(connectionName);
    bus.reset();
  }
}

TEST_F(BluezAvailabilityTests, callsRefused_notPermitted) {
  startBus(true);
  bluez = std::make_unique<BluezStandIn>(bus->address());
  BluezAvailability availability(connection, options());
  EXPECT_EQ(checked(availability), Condition::notPermitted);
}

TEST_F(BluezAvailabilityTests, checkAgain_seesWhatChangedSince) {
  startBus();
  // One object lives through all three checks, so the second and third results must come from
  // asking again, not from what the first found.
  BluezAvailability availability(connection, options());
  EXPECT_EQ(checked(availability), Condition::noBluetoothd);
  EXPECT_TRUE(availability.advice().contains("systemctl enable --now bluetooth"));

  bluez = std::make_unique<BluezStandIn>(bus->address(), BluezStandIn::Options{.powered = false});
  EXPECT_EQ(checked(availability), Condition::adapterOff);
  EXPECT_TRUE(availability.advice().contains("bluetoothctl power on"));

  bluez->setPowered(true);
  EXPECT_EQ(checked(availability), Condition::ready);
}

TEST(BluezAvailabilityNoBusTests, noSystemBus_bluetoothdIsNotRunning) {
  // No connection has this name, so the object is unconnected and check() must settle before it
  // returns. That is why checked() is not used here.
  BluezAvailability availability(QDBusConnection(QStringLiteral("never-connected")));
  availability.check();
  EXPECT_FALSE(availability.checking()) << "nothing to wait for";
  EXPECT_EQ(availability.condition(), Condition::noBluetoothd);
}

}  // namespace
}  // namespace tavrin
