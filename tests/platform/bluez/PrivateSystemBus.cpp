/*
 * Puts together the policy rules, writes them as a bus configuration and starts a dbus-daemon on
 * it. Configuration, socket and log all go into the given directory, so buses that run at the same
 * time need separate ones. startBusDaemon fills in address_, which clients connect to.
 */
#include "platform/bluez/PrivateSystemBus.h"

#include "support/PrivateSessionBus.h"
#include "support/SystemBusConfiguration.h"

#include <string>
#include <string_view>

namespace tavrin::test {

namespace {

// bluetoothd's own bus rules: it may own org.bluez, clients may call it, and
// it may call its clients' agent, GATT and advertisement objects.
constexpr std::string_view bluezRules = R"(    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>

    <allow own="org.bluez"/>
    <allow send_destination="org.bluez"/>
    <allow send_interface="org.bluez.Agent1"/>
    <allow send_interface="org.bluez.GattCharacteristic1"/>
    <allow send_interface="org.bluez.GattDescriptor1"/>
    <allow send_interface="org.bluez.LEAdvertisement1"/>
    <allow send_interface="org.freedesktop.DBus.ObjectManager"/>
    <allow send_interface="org.freedesktop.DBus.Properties"/>
)";

}  // namespace

PrivateSystemBus::PrivateSystemBus(const std::filesystem::path& directory, bool refuseBluez,
                                   std::string_view moreRules) {
  std::filesystem::create_directories(directory);
  const auto configuration = directory / "system.conf";
  std::string rules(bluezRules);
  // In a D-Bus policy the last matching rule wins, so the deny has to follow the allow in
  // bluezRules. The name can still be owned; only calls to it fail. moreRules come last and can
  // override both.
  if (refuseBluez) {
    rules += "    <deny send_destination=\"org.bluez\"/>\n";
  }
  rules += moreRules;
  writeSystemBusConfiguration(configuration, directory / "system_bus_socket", rules);
  daemon_ = startBusDaemon(configuration, directory / "dbus-daemon.log", address_);
}

PrivateSystemBus::~PrivateSystemBus() = default;

}  // namespace tavrin::test
