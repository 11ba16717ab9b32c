/*
 * Writes a bus configuration into a directory, runs dbus-daemon on it as a child process and keeps
 * the address the daemon prints. The constructor needs that order: the daemon reads the file at
 * startup, and address_ is filled only once its first line has arrived. hasOwner() then opens a
 * short-lived connection of its own to that address for each question.
 */
#include "support/PrivateSessionBus.h"

#include "support/BusConnection.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavrin::test {

namespace {

void writeConfiguration(const std::filesystem::path& file, const std::filesystem::path& socketDirectory,
                        bool anyUser) {
  std::ofstream out(file);
  // With unix:dir= the daemon picks the socket's file name inside the directory itself, so the
  // full address can only be learned from what it prints.
  out << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
      << socketDirectory.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>)"
      << (anyUser ? "\n    <allow user=\"*\"/>" : "") << R"(
  </policy>
</busconfig>
)";
  if (!out) throw std::runtime_error("cannot write the bus configuration");
}

}  // namespace

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& directory, bool anyUser) {
  std::filesystem::create_directories(directory);
  if (anyUser) {
    using std::filesystem::perms;
    // Mode 0755: other users need search permission on the directory to reach the socket in it,
    // but get no right to create or remove files there.
    std::filesystem::permissions(directory, perms::owner_all | perms::group_read | perms::group_exec |
                                                perms::others_read | perms::others_exec);
  }
  const auto configuration = directory / "session.conf";
  writeConfiguration(configuration, directory, anyUser);
  daemon_ = startBusDaemon(configuration, directory / "dbus-daemon.log", address_);
}

std::unique_ptr<ChildProcess> startBusDaemon(const std::filesystem::path& configuration,
                                             const std::filesystem::path& log, std::string& address) {
  ChildProcess::Options options;
  // --nofork keeps the daemon as our direct child, so the pid held here stays the daemon's.
  // --print-address=1 writes the address to descriptor 1, the standard output captured below.
  options.arguments = {"dbus-daemon", "--config-file=" + configuration.string(), "--nofork", "--nopidfile",
                       "--print-address=1"};
  options.environment = inheritedEnvironment({"PATH"}, {});
  options.captureStandardOutput = true;
  options.standardError = log;
  auto daemon = std::make_unique<ChildProcess>(options);
  const auto line = daemon->readLine(std::chrono::seconds(10));
  // A blank line counts as a failure too. Throwing here leaves the caller's address as it was, and
  // the local unique_ptr destroys the child object.
  if (!line || line->empty()) {
    throw std::runtime_error("dbus-daemon printed no address");
  }
  address = *line;
  return daemon;
}

PrivateSessionBus::~PrivateSessionBus() = default;

bool PrivateSessionBus::hasOwner(const std::string& name) const {
  BusConnection connection(address_);
  return connection.nameHasOwner(name);
}

}  // namespace tavrin::test
