#pragma once

#include "pointer/Rect.h"

#include <cstdint>

namespace tavrin::test {

// The monitors the portal stand-in shares when it starts a session: a main
// one and one to its right, lower, with node ids of their own.
struct StandInMonitor {
  std::uint32_t node;
  Rect area;
};

inline constexpr StandInMonitor standInMonitors[] = {
    {41, Rect{0, 0, 1920, 1080}},
    {42, Rect{1920, 120, 1280, 1024}},
};

// Asked for one source, the stand-in shares the whole desktop as one stream.
inline constexpr std::uint32_t standInDesktopNode = 40;
inline constexpr Rect standInDesktop() {
  return Rect{0, 0, 3200, 1144};  // the box of both monitors
}

inline constexpr const char* standInBusName = "org.freedesktop.impl.portal.desktop.tavrin";
inline constexpr const char* standInControlPath = "/org/tavrin/PortalStandIn";
inline constexpr const char* standInControlInterface = "org.tavrin.test.PortalStandIn";

}  // namespace tavrin::test
