/*
 * Writes a complete dbus-daemon configuration to a file: a fixed policy with the caller's text
 * spliced in at two places, inside the policy's end and after it.
 */
#include "support/SystemBusConfiguration.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace tavrin::test {

void writeSystemBusConfiguration(const std::filesystem::path& file, const std::filesystem::path& socket,
                                 std::string_view rules, std::string_view afterPolicy) {
  std::ofstream out(file);
  // In a bus policy the last matching rule wins, so order matters: the broad denials come first,
  // and `rules`, placed last, can override them. For instance, an allow for one send_destination
  // there lifts the method_call denial for that service alone. Both caller strings go in as raw
  // XML, unescaped.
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
)" << rules << "  </policy>\n"
      << afterPolicy << "</busconfig>\n";
  if (!out) throw std::runtime_error("cannot write the bus configuration");
}

}  // namespace tavrin::test
