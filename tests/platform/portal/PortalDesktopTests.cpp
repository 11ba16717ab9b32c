#include "platform/portal/PortalDesktop.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// Plasma 5's ways, measured on kwin 5.27 by the desktop tests, must not
// reach Plasma 6, which maps one step to one notch and each stream to its
// own output; only KWin 6, where libei is used, has its edge barrier
// answered.
TEST(PortalDesktopTests, of_picksTheRowOfTheDesktopAndItsVersion) {
  struct Case {
    const char* currentDesktop;
    const char* kdeVersion;
    std::string name;
    int steps;
    bool oneSource;
    bool edgeBarrier;
  };
  const Case cases[] = {
      {"GNOME", "", "GNOME", 1, false, false},
      {"ubuntu:GNOME", "", "GNOME", 1, false, false},
      {"KDE", "5", "Plasma 5", 10, true, false},
      {"foo:KDE", "5", "Plasma 5", 10, true, false},
      {"KDE", "6", "Plasma", 1, false, true},
      {"KDE", "", "Plasma", 1, false, true},
      {"KDEX", "5", "other", 1, false, false},
      {"sway", "5", "other", 1, false, false},
      {"", "", "other", 1, false, false},
  };
  for (const auto& c : cases) {
    const auto desktop = PortalDesktop::of(QString::fromLatin1(c.currentDesktop), QString::fromLatin1(c.kdeVersion));
    EXPECT_EQ(desktop.name, c.name) << c.currentDesktop << " / " << c.kdeVersion;
    EXPECT_EQ(desktop.wheelStepsPerNotch, c.steps) << c.currentDesktop << " / " << c.kdeVersion;
    EXPECT_EQ(desktop.oneSourceForTheDesktop, c.oneSource) << c.currentDesktop << " / " << c.kdeVersion;
    EXPECT_EQ(desktop.edgeBarrier, c.edgeBarrier) << c.currentDesktop << " / " << c.kdeVersion;
  }
}

}  // namespace
}  // namespace tavrin
