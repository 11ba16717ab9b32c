#include "platform/rtkit/RealtimeKitServices.h"

#include "support/BusConnection.h"
#include "support/PrivateSessionBus.h"
#include "support/SystemBusConfiguration.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavrin::test {

namespace {

using namespace std::chrono_literals;

}  // namespace

RealtimeKitServices::RealtimeKitServices(bool withRtkit, bool withPolkit) {
  // polkitd and rtkit-daemon drop to their own users: they must reach the socket.
  std::filesystem::permissions(directory_.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                               std::filesystem::perm_options::add);
  const auto configuration = directory_.path() / "system.conf";
  // The installed rules of rtkit and polkit, as on the real system bus.
  writeSystemBusConfiguration(configuration, directory_.path() / "system_bus_socket", {},
                              "  <includedir>/usr/share/dbus-1/system.d</includedir>\n");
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
