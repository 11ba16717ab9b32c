#pragma once

#include <filesystem>
#include <string_view>

namespace tavrin::test {

// A dbus-daemon configuration with the system bus's default policy (as in
// Debian's system.conf): method calls are refused unless a rule lets them
// through. `rules` go inside that policy; `afterPolicy` after it (an
// includedir of installed service rules, say).
void writeSystemBusConfiguration(const std::filesystem::path& file, const std::filesystem::path& socket,
                                 std::string_view rules, std::string_view afterPolicy = {});

}  // namespace tavrin::test
