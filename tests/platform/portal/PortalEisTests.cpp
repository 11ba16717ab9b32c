// The libei path against Debian's real xdg-desktop-portal, with the
// stand-in's EIS (libeis) as the compositor; in builds with libei.
#ifdef TAVRIN_HAVE_LIBEI
#include "output/CoreGraphicsMouseEventPoster.h"
#include "platform/portal/PortalClientFixture.h"
#include "platform/portal/PortalInputTrust.h"
#include "platform/portal/PortalStandInLayout.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

class PortalEisTests : public test::PortalClientFixture {
 protected:
  PortalEisTests() : PortalClientFixture(PortalRemoteDesktopSession::Route::eisWhereOffered) {}

  void SetUp() override {
    if (services.remoteDesktopVersion() < 2) {
      GTEST_SKIP() << "this portal offers no ConnectToEIS";
    }
    grant();
    ASSERT_TRUE(session.eisFailure().isEmpty()) << session.eisFailure().toStdString();
  }
};

std::vector<std::string> line(std::initializer_list<std::string> fields) { return fields; }

// ConnectToEIS only after Start's answer, and no screens asked for: the
// regions of the compositor's absolute device are the monitors.
TEST_F(PortalEisTests, grant_connectsAfterStartWithoutScreens_andTheRegionsAreTheDisplays) {
  EXPECT_EQ(countOf("SelectSources"), 0u);
  const auto& calls = services.calls();
  const auto start = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return test::isCall(c, "Start"); });
  const auto eis =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return test::isCall(c, "ConnectToEIS"); });
  ASSERT_NE(eis, calls.end());
  EXPECT_LT(start, eis);
  // The stand-in lists the second monitor first: the one at the origin is main.
  EXPECT_EQ(platform.mainDisplayBounds(), test::standInMonitors[0].area);
  EXPECT_EQ(platform.route().rfind("libei", 0), 0u) << platform.route();
  EXPECT_EQ(platform.activeDisplays(PointerPlatform::displayCapacity),
            (std::vector<Rect>{test::standInMonitors[0].area, test::standInMonitors[1].area}));
  EXPECT_EQ(platform.cursorLocation(), (Point{960, 540}));
}

// Desktop-wide logical pixels, whatever the region's scale; a point
// outside every region goes to the nearest one's edge, inside it (libei
// carries 32-bit floats: the edge itself would be outside).
TEST_F(PortalEisTests, absoluteMotion_goesOutInDesktopPixelsInsideTheRegionHoldingIt) {
  struct Case {
    Point global;
    Point arrives;  // within a thousandth, and inside its region
    Rect region;
  };
  const Rect main = test::standInMonitors[0].area;
  const Rect right = test::standInMonitors[1].area;
  const Case cases[] = {
      {{100, 200}, {100, 200}, main},
      {{2000.5, 500}, {2000.5, 500}, right},
      {{1920, 120}, {1920, 120}, right},
      {{2500, 60}, {2500, 120}, right},
      {{-40, 2000}, {0, 1080}, main},
      {{3300, 1200}, {3200, 1144}, right},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform.postMouseEvent(MouseEventType::mouseMoved, c.global, MouseButton::left));
    const auto call = next("EisMotionAbsolute");
    ASSERT_EQ(call.size(), 3u) << c.global.x << "," << c.global.y;
    const Point arrived{std::stod(call[1]), std::stod(call[2])};
    EXPECT_NEAR(arrived.x, c.arrives.x, 1e-3) << c.global.x << "," << c.global.y;
    EXPECT_NEAR(arrived.y, c.arrives.y, 1e-3) << c.global.x << "," << c.global.y;
    EXPECT_TRUE(arrived.x >= c.region.minX() && arrived.x < c.region.maxX() && arrived.y >= c.region.minY() &&
                arrived.y < c.region.maxY())
        << arrived.x << "," << arrived.y;
    const auto placed = platform.cursorLocation();
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->x, c.arrives.x, 1e-3);
    EXPECT_NEAR(placed->y, c.arrives.y, 1e-3);
  }
  EXPECT_EQ(countOf("NotifyPointerMotionAbsolute"), 0u) << "one path per session";
}

TEST_F(PortalEisTests, relativeMotionAndAClickWhereThePointerIs_moveNothingElse) {
  ASSERT_TRUE(platform.postRelativeMotion({100, 50}));
  const Point where = *platform.cursorLocation();
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::leftMouseDown, where, MouseButton::left));
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::leftMouseUp, where, MouseButton::left));
  EXPECT_EQ(next("EisMotion"), line({"EisMotion", "100", "50"}));
  EXPECT_EQ(next("EisButton"), line({"EisButton", "272", "1"}));
  EXPECT_EQ(next("EisButton"), line({"EisButton", "272", "0"}));
  EXPECT_EQ(countOf("EisMotionAbsolute"), 0u) << "the click must not pull the pointer back";
}

// KWin 6's barrier between outputs catches the first absolute point on
// another output: there a point that may change outputs (after relative
// motion the output is not known) is led by that output's middle, twice,
// away from the corners where KWin holds the pointer for good; elsewhere
// it goes out once.
struct BarrierDesktop {
  const char* currentDesktop;
  const char* kdeVersion;
  bool barrier;
};
void PrintTo(const BarrierDesktop& desktop, std::ostream* out) {
  *out << desktop.currentDesktop << " " << desktop.kdeVersion;
}

class PortalEisBarrierTests : public PortalEisTests, public ::testing::WithParamInterface<BarrierDesktop> {
 protected:
  // The desktop is read when the session starts, in SetUp.
  test::ScopedEnvironment desktop{"XDG_CURRENT_DESKTOP", GetParam().currentDesktop};
  test::ScopedEnvironment version{"KDE_SESSION_VERSION", GetParam().kdeVersion};
};

TEST_P(PortalEisBarrierTests, aPointOnAnotherOutput_isLedByItsMiddleWhereTheDesktopHasABarrier) {
  struct Step {
    std::optional<Vector> relativeFirst;
    Point point;
    bool crosses;  // where there is a barrier
  };
  const Rect main = test::standInMonitors[0].area;
  const Rect right = test::standInMonitors[1].area;
  const Step steps[] = {
      {std::nullopt, {100, 200}, true},  // nothing sent yet
      {std::nullopt, {300, 400}, false},
      {std::nullopt, {2000, right.minY()}, true},  // on the top edge, by the corner
      {std::nullopt, {2100, 600}, false},
      {std::nullopt, {500, main.maxY() - 1}, true},
      {Vector{10, 0}, {510, 500}, true},
      {std::nullopt, {520, 500}, false},
  };
  int expected = 0;
  for (const auto& step : steps) {
    if (step.relativeFirst) {
      ASSERT_TRUE(platform.postRelativeMotion(*step.relativeFirst));
    }
    ASSERT_TRUE(platform.postMouseEvent(MouseEventType::mouseMoved, step.point, MouseButton::left));
    std::vector<Point> sent{step.point};
    if (GetParam().barrier && step.crosses) {
      const Rect& output = main.contains(step.point) ? main : right;
      const Point middle{output.midX(), output.midY()};
      sent = {middle, middle, step.point};
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const auto call = next("EisMotionAbsolute");
      ASSERT_EQ(call.size(), 3u) << step.point.x << "," << step.point.y << " #" << i;
      EXPECT_EQ((Point{std::stod(call[1]), std::stod(call[2])}), sent[i]) << step.point.x << "," << step.point.y
                                                                         << " #" << i;
    }
    expected += int(sent.size());
  }
  // Everything sent before this motion has come.
  ASSERT_TRUE(platform.postRelativeMotion({1, 0}));
  ASSERT_EQ(next("EisMotion"), line({"EisMotion", "10", "0"}));
  ASSERT_EQ(next("EisMotion"), line({"EisMotion", "1", "0"}));
  EXPECT_EQ(countOf("EisMotionAbsolute"), std::size_t(expected));
}

INSTANTIATE_TEST_SUITE_P(Desktops, PortalEisBarrierTests,
                         ::testing::Values(BarrierDesktop{"KDE", "6", true}, BarrierDesktop{"GNOME", "", false}),
                         [](const auto& desktop) { return desktop.param.barrier ? "kwin6" : "gnome"; });

TEST_F(PortalEisTests, diagnostics_nameLibei) {
  CoreGraphicsMouseEventPoster threaded(portalPlatformFactory(session));
  threaded.post(action::Move{1, 1});
  ASSERT_FALSE(next("EisMotion").empty());
  const auto lines = threaded.diagnostics().reportLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "pointer_route=libei (the portal's ConnectToEIS)"), lines.end())
      << ::testing::PrintToString(lines);
  threaded.shutdown();
}

}  // namespace
}  // namespace tavrin
#endif
