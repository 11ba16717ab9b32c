#include "platform/portal/PortalDesktop.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// Plasma 5's ways, measured on kwin 5.27 by the desktop tests, must not
// reach Plasma 6, which maps one step to one notch and each stream to its
// own output; only KWin 6, where libei is used, has its edge barrier
// answered; GNOME is asked for its primary monitor, Plasma's comes first
// among the session's monitors.
TEST(PortalDesktopTests, of_picksTheRowOfTheDesktopAndItsVersion) {
  struct Case {
    const char* currentDesktop;
    const char* kdeVersion;
    std::string name;
    int steps;
    bool oneSource;
    bool edgeBarrier;
    PortalDesktop::Primary primary;
  };
  constexpr auto mutter = PortalDesktop::Primary::mutterDisplayConfig;
  constexpr auto monitors = PortalDesktop::Primary::sessionMonitors;
  constexpr auto unknown = PortalDesktop::Primary::unknown;
  const Case cases[] = {
      {"GNOME", "", "GNOME", 1, false, false, mutter},
      {"ubuntu:GNOME", "", "GNOME", 1, false, false, mutter},
      {"KDE", "5", "Plasma 5", 10, true, false, monitors},
      {"foo:KDE", "5", "Plasma 5", 10, true, false, monitors},
      {"KDE", "6", "Plasma", 1, false, true, monitors},
      {"KDE", "", "Plasma", 1, false, true, monitors},
      {"KDEX", "5", "other", 1, false, false, unknown},
      {"sway", "5", "other", 1, false, false, unknown},
      {"", "", "other", 1, false, false, unknown},
  };
  for (const auto& c : cases) {
    const auto desktop = PortalDesktop::of(QString::fromLatin1(c.currentDesktop), QString::fromLatin1(c.kdeVersion));
    EXPECT_EQ(desktop.name, c.name) << c.currentDesktop << " / " << c.kdeVersion;
    EXPECT_EQ(desktop.wheelStepsPerNotch, c.steps) << c.currentDesktop << " / " << c.kdeVersion;
    EXPECT_EQ(desktop.oneSourceForTheDesktop, c.oneSource) << c.currentDesktop << " / " << c.kdeVersion;
    EXPECT_EQ(desktop.edgeBarrier, c.edgeBarrier) << c.currentDesktop << " / " << c.kdeVersion;
    EXPECT_EQ(desktop.primary, c.primary) << c.currentDesktop << " / " << c.kdeVersion;
  }
}

}  // namespace
}  // namespace tavrin
