/*
 * Checks three pieces of BlueZ bookkeeping without a bus: the inventory of adapter and devices,
 * the identifier given to a central, and the flag names of a GATT characteristic. The inventory
 * tests load an object list with reset and then pass in changes by hand, as the object manager's
 * signals would bring them. Property changes and removals return the devices whose connection
 * ended by them. State carries over from step to step within a test, so the order of the steps
 * matters.
 */
#include "platform/bluez/BluezCentralIdentity.h"
#include "platform/bluez/BluezGattApplication.h"
#include "platform/bluez/BluezInventory.h"

#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

const QString adapter = QStringLiteral("/org/bluez/hci0");

// Every device made here is paired and has a random address. Adapter is an object path and not a
// string, as it would arrive over D-Bus.
QVariantMap deviceProperties(const QString& address, bool connected) {
  return {{"Address", address},
          {"AddressType", "random"},
          {"Connected", connected},
          {"Paired", true},
          {"Adapter", QVariant::fromValue(QDBusObjectPath(adapter))}};
}

// An object list with one adapter and two devices, 01 connected and 02 not. The two manager
// interfaces on the adapter have no properties; what counts is that they are there.
BluezManagedObjects objects(bool powered) {
  BluezManagedObjects result;
  result.insert(QDBusObjectPath("/org/bluez"), {{QLatin1String(bluezAgentManagerInterface), {}}});
  result.insert(QDBusObjectPath(adapter), {{QLatin1String(bluezAdapterInterface), {{"Address", "00:1A:7D:DA:71:13"}, {"Powered", powered}}},
                                           {QLatin1String(bluezGattManagerInterface), {}},
                                           {QLatin1String(bluezAdvertisingManagerInterface), {}}});
  result.insert(QDBusObjectPath(adapter + "/dev_5A_00_00_00_00_01"),
                {{QLatin1String(bluezDeviceInterface), deviceProperties("5A:00:00:00:00:01", true)}});
  result.insert(QDBusObjectPath(adapter + "/dev_5A_00_00_00_00_02"),
                {{QLatin1String(bluezDeviceInterface), deviceProperties("5A:00:00:00:00:02", false)}});
  return result;
}

// Reduces devices to their paths, so that a whole list, its length and order included, can be
// compared at once.
std::vector<QString> paths(const std::vector<BluezDevice>& devices) {
  std::vector<QString> result;
  for (const auto& device : devices) result.push_back(device.path);
  return result;
}

TEST(BluezInventoryTests, adapterAndConnectedDevices_comeFromTheObjectList) {
  BluezInventory inventory;
  EXPECT_FALSE(inventory.adapter().has_value());
  inventory.reset(objects(true));
  ASSERT_TRUE(inventory.adapter().has_value());
  EXPECT_EQ(inventory.adapter()->path, adapter);
  EXPECT_EQ(inventory.adapter()->address, QStringLiteral("00:1A:7D:DA:71:13"));
  EXPECT_TRUE(inventory.adapter()->powered);
  EXPECT_TRUE(inventory.adapter()->canAdvertise);
  EXPECT_TRUE(inventory.hasAgentManager());
  // Device 02 is in the object list too, but it is not connected.
  EXPECT_EQ(paths(inventory.connectedDevices()), std::vector<QString>{adapter + "/dev_5A_00_00_00_00_01"});

  inventory.propertiesChanged(adapter, QLatin1String(bluezAdapterInterface), {{"Powered", false}}, {});
  EXPECT_FALSE(inventory.adapter()->powered);
  // Only the advertising interface goes. The adapter itself must stay known, or the next line
  // would have nothing to look at.
  inventory.interfacesRemoved(adapter, {QLatin1String(bluezAdvertisingManagerInterface)});
  EXPECT_FALSE(inventory.adapter()->canAdvertise);
}

TEST(BluezInventoryTests, everyWayOfLeaving_isReportedOnceWithTheDeviceAsItWas) {
  BluezInventory inventory;
  inventory.reset(objects(true));
  const QString first = adapter + "/dev_5A_00_00_00_00_01";
  const QString second = adapter + "/dev_5A_00_00_00_00_02";

  // A device that connects is no loss, so the list is empty. The step also makes 02 a connected
  // device for its removal further down.
  EXPECT_TRUE(inventory.propertiesChanged(second, QLatin1String(bluezDeviceInterface), {{"Connected", true}}, {}).empty());
  const auto disconnected = inventory.propertiesChanged(first, QLatin1String(bluezDeviceInterface), {{"Connected", false}}, {});
  ASSERT_EQ(paths(disconnected), std::vector<QString>{first});
  // The returned device still carries its address, so a caller can tell who left.
  EXPECT_EQ(disconnected[0].address, QStringLiteral("5A:00:00:00:00:01"));
  // The same change again finds 01 already disconnected, so it is not reported twice.
  EXPECT_TRUE(inventory.propertiesChanged(first, QLatin1String(bluezDeviceInterface), {{"Connected", false}}, {}).empty());

  // Removed while connected, 02 is reported as leaving and is then forgotten altogether.
  EXPECT_EQ(paths(inventory.interfacesRemoved(second, {QLatin1String(bluezDeviceInterface)})), std::vector<QString>{second});
  EXPECT_FALSE(inventory.device(second).has_value());

  // 01 was disconnected above, so it is put back as connected to give the adapter's removal a
  // connection to end. That removal names only the adapter's path, yet the device below it is
  // returned.
  inventory.interfacesAdded(first, {{QLatin1String(bluezDeviceInterface), deviceProperties("5A:00:00:00:00:01", true)}});
  EXPECT_EQ(paths(inventory.interfacesRemoved(adapter, {QLatin1String(bluezAdapterInterface), QLatin1String(bluezGattManagerInterface)})),
            std::vector<QString>{first})
      << "an adapter going takes its connections along";
  // A change for a path the inventory was not told about ends no connection, even though it says
  // Connected.
  EXPECT_TRUE(inventory.propertiesChanged("/org/bluez/hci0/dev_00_00_00_00_00_09", QLatin1String(bluezDeviceInterface),
                                          {{"Connected", true}}, {})
                  .empty());
}

TEST(BluezCentralIdentityTests, nameBasedOnAdapterAndIdentityAddress) {
  const QUuid watch = bluezCentralIdentifier("00:1a:7d:da:71:13", "f0:99:b6:12:34:56");
  EXPECT_EQ(watch, bluezCentralIdentifier("00:1A:7D:DA:71:13", "F0:99:B6:12:34:56")) << "case does not matter";
  // Sha1 marks a name-based UUID: it is computed from the two addresses and not drawn at random,
  // so the same pair gives the same identifier again.
  EXPECT_EQ(watch.version(), QUuid::Sha1);
  EXPECT_NE(watch, bluezCentralIdentifier("00:1A:7D:DA:71:14", "F0:99:B6:12:34:56")) << "another adapter";
  EXPECT_NE(watch, bluezCentralIdentifier("00:1A:7D:DA:71:13", "F0:99:B6:12:34:57"));
  EXPECT_EQ(watch, QUuid::fromString(QStringLiteral("{") + watch.toString(QUuid::WithoutBraces) + "}"));

  // Underscores become colons and the lower-case f0 of the path comes out as F0.
  EXPECT_EQ(bluezAddressFromDevicePath("/org/bluez/hci0/dev_f0_99_B6_12_34_56"), QStringLiteral("F0:99:B6:12:34:56"));
  // In turn: no device part, five pairs where six belong, something after the address, and G,
  // which is not a hexadecimal digit.
  for (const char* bad : {"/org/bluez/hci0", "/org/bluez/hci0/dev_F0_99_B6_12_34", "/org/bluez/hci0/dev_F0_99_B6_12_34_56/x",
                          "/org/bluez/hci0/dev_G0_99_B6_12_34_56"}) {
    EXPECT_FALSE(bluezAddressFromDevicePath(bad).has_value()) << bad;
  }
}

TEST(BluezGattApplicationTests, flags_carryPropertiesAndEncryption) {
  struct Case {
    std::uint8_t properties;
    std::uint8_t permissions;
    QStringList flags;
  };
  // The property bits are those of a Bluetooth characteristic: 0x02 read, 0x04 write without
  // response, 0x08 write, 0x10 notify. So 0x12 is read and notify, and permissions 0x05 turn its
  // read into encrypt-read. In the first row only write gets the encrypted form;
  // write-without-response keeps its name. The order of the flags counts in the comparison.
  const std::vector<Case> cases = {
      {0x0C, 0x0A, {"write-without-response", "encrypt-write"}},
      {0x12, 0x05, {"encrypt-read", "notify"}},
      {0x18, 0x0A, {"encrypt-write", "notify"}},
      {0x0A, 0x03, {"read", "write"}},
  };
  for (const auto& c : cases) {
    // The cast prints a number; a uint8_t would be printed as a character.
    EXPECT_EQ(BluezGattApplication::flags(c.properties, c.permissions), c.flags) << int(c.properties);
  }
}

}  // namespace
}  // namespace tavrin
