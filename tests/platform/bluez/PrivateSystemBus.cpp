#include "platform/bluez/PrivateSystemBus.h"

#include "support/PrivateSessionBus.h"

#include <fstream>
#include <stdexcept>

namespace tavrin::test {

namespace {

void writeConfiguration(const std::filesystem::path& file, const std::filesystem::path& socket, bool refuseBluez) {
  std::ofstream out(file);
  out << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)"
      << socket.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>

    <allow own="org.bluez"/>
    <allow send_destination="org.bluez"/>
    <allow send_interface="org.bluez.Agent1"/>
    <allow send_interface="org.bluez.GattCharacteristic1"/>
    <allow send_interface="org.bluez.GattDescriptor1"/>
    <allow send_interface="org.bluez.LEAdvertisement1"/>
    <allow send_interface="org.freedesktop.DBus.ObjectManager"/>
    <allow send_interface="org.freedesktop.DBus.Properties"/>
)" << (refuseBluez ? "    <deny send_destination=\"org.bluez\"/>\n" : "")
      << R"(  </policy>
</busconfig>
)";
  if (!out) throw std::runtime_error("cannot write the bus configuration");
}

}  // namespace

PrivateSystemBus::PrivateSystemBus(const std::filesystem::path& directory, bool refuseBluez) {
  std::filesystem::create_directories(directory);
  const auto configuration = directory / "system.conf";
  writeConfiguration(configuration, directory / "system_bus_socket", refuseBluez);
  daemon_ = startBusDaemon(configuration, directory / "dbus-daemon.log", address_);
}

PrivateSystemBus::~PrivateSystemBus() = default;

}  // namespace tavrin::test
