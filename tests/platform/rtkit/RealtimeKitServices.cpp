#include "platform/rtkit/RealtimeKitServices.h"

#include "support/BusConnection.h"
#include "support/PrivateSessionBus.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tavrin::test {

namespace {

using namespace std::chrono_literals;

// The default policy of Debian's system.conf, then the installed rules.
void writeConfiguration(const std::filesystem::path& file, const std::filesystem::path& socket) {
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
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
)";
  if (!out) throw std::runtime_error("cannot write the bus configuration");
}

}  // namespace

RealtimeKitServices::RealtimeKitServices(bool withRtkit, bool withPolkit) {
  // polkitd and rtkit-daemon drop to their own users: they must reach the socket.
  std::filesystem::permissions(directory_.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                               std::filesystem::perm_options::add);
  const auto configuration = directory_.path() / "system.conf";
  writeConfiguration(configuration, directory_.path() / "system_bus_socket");
  bus_ = startBusDaemon(configuration, directory_.path() / "dbus-daemon.log", address_);
  if (withPolkit) {
    polkit_ = startDaemon("/usr/lib/polkit-1/polkitd", "org.freedesktop.PolicyKit1");
  }
  if (withRtkit) {
    rtkit_ = startDaemon("/usr/libexec/rtkit-daemon", "org.freedesktop.RealtimeKit1");
  }
}

RealtimeKitServices::~RealtimeKitServices() {
  rtkit_.reset();
  polkit_.reset();
  bus_.reset();
}

// rtkit limits its own file size to 0: its stderr goes to /dev/null, never
// to a file.
std::unique_ptr<ChildProcess> RealtimeKitServices::startDaemon(const std::string& program, const std::string& name) {
  if (!std::filesystem::exists(program)) {
    throw std::runtime_error(program + " is not installed");
  }
  ChildProcess::Options options;
  options.arguments = {program};
  options.environment = inheritedEnvironment({"PATH"}, {"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
  auto daemon = std::make_unique<ChildProcess>(options);
  BusConnection connection(address_);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!connection.nameHasOwner(name)) {
    if (!daemon->running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(program + " did not take its name on the bus");
    }
    std::this_thread::sleep_for(10ms);
  }
  return daemon;
}

}  // namespace tavrin::test
