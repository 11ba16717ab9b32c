#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/PointerPoster.h"
#include "platform/portal/PortalClientFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// The poster's own behaviour, driven tick by tick, through the portal to
// the desktop's side.
class PortalPosterTests : public test::PortalClientFixture {
 protected:
  PortalPosterTests() { poster.configure(1, 1, false, false); }

  void ticks(int count) {
    for (int i = 0; i < count; ++i) {
      now += PointerPoster::tickInterval;
      poster.tick();
    }
  }

  void aim(double leftDegrees, double upDegrees) {
    poster.handle(action::Aim{static_cast<std::int16_t>(std::lround(leftDegrees * 100)),
                              static_cast<std::int16_t>(std::lround(upDegrees * 100)), stampNow()});
  }

  std::uint32_t stampNow() const { return static_cast<std::uint32_t>(std::llround((now - 100.0) * 1000)) + 5000; }

  double now = 100.0;
  PointerPoster poster{platform, [this] { return now; }};
};

TEST_F(PortalPosterTests, drag_arrivesAsButtonDownAbsoluteMovesAndUp) {
  grant();
  aim(0, 0);
  ticks(1);
  poster.handle(action::DragStart{stampNow()});
  for (int i = 0; i < 6; ++i) {
    aim(-2.0 * (i + 1), 0);
    ticks(1);
  }
  poster.handle(action::DragEnd{stampNow()});
  ticks(1);

  const auto down = next("NotifyPointerButton");
  EXPECT_EQ(down, (std::vector<std::string>{"NotifyPointerButton", handle(), "{}", "272", "1"}));
  const auto up = next("NotifyPointerButton");
  EXPECT_EQ(up, (std::vector<std::string>{"NotifyPointerButton", handle(), "{}", "272", "0"}));

  // In order: the placing move, the button down, moves while held, the
  // button up; the moves held went right, as aiming left of centre does.
  std::vector<std::string> order;
  std::vector<double> heldX;
  for (const auto& call : services.calls()) {
    const auto f = test::fields(call);
    if (f[0] == "NotifyPointerMotionAbsolute") {
      if (order.empty() || order.back() != "move") order.push_back("move");
      if (order.size() == 3) heldX.push_back(std::stod(f[4]));
    } else if (f[0] == "NotifyPointerButton") {
      order.push_back(f[4] == "1" ? "down" : "up");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"move", "down", "move", "up"}));
  ASSERT_FALSE(heldX.empty());
  EXPECT_GT(*std::min_element(heldX.begin(), heldX.end()), 960) << ::testing::PrintToString(heldX);
}

TEST_F(PortalPosterTests, timedClick_placesThePointerAtItsStampThenClicks) {
  grant();
  aim(0, 0);
  ticks(1);
  const std::uint32_t clickedAt = stampNow();
  for (int i = 0; i < 10; ++i) {
    aim(-20, 0);
    ticks(1);
  }
  poster.handle(action::TimedClick{false, clickedAt});
  EXPECT_EQ(next("NotifyPointerButton").at(4), "1");
  EXPECT_EQ(next("NotifyPointerButton").at(4), "0");
  // The glide went right; the click went back to where the pointer was
  // when it was stamped.
  double furthest = 0;
  std::vector<std::string> beforeDown;
  for (const auto& call : services.calls()) {
    const auto f = test::fields(call);
    if (f[0] == "NotifyPointerButton") break;
    if (f[0] == "NotifyPointerMotionAbsolute") {
      furthest = std::max(furthest, std::stod(f[4]));
      beforeDown = f;
    }
  }
  EXPECT_GT(furthest, 1100);
  ASSERT_EQ(beforeDown.size(), 6u);
  EXPECT_EQ(beforeDown[3], "41");
  EXPECT_NEAR(std::stod(beforeDown[4]), 960, 0.5);
}

TEST_F(PortalPosterTests, leftClick_pressesWhereThePointerIsWithoutMovingIt) {
  grant();
  poster.handle(action::Move{12, -7});
  poster.handle(action::LeftClick{});
  EXPECT_EQ(next("NotifyPointerMotion"), (std::vector<std::string>{"NotifyPointerMotion", handle(), "{}", "12", "-7"}));
  EXPECT_EQ(next("NotifyPointerButton").at(4), "1");
  EXPECT_EQ(next("NotifyPointerButton").at(4), "0");
  EXPECT_EQ(countOf("NotifyPointerMotionAbsolute"), 0u);
}

// After relative moves only the compositor knows where the pointer is: a
// stamped click presses there, with no absolute move first (which would
// pull it to the screen's centre).
TEST_F(PortalPosterTests, timedClickAfterRelativeMoves_pressesWhereThePointerIsWithoutMovingIt) {
  grant();
  poster.handle(action::Move{12, -7});
  poster.handle(action::TimedClick{false, stampNow()});
  EXPECT_EQ(next("NotifyPointerMotion"), (std::vector<std::string>{"NotifyPointerMotion", handle(), "{}", "12", "-7"}));
  EXPECT_EQ(next("NotifyPointerButton").at(4), "1");
  EXPECT_EQ(next("NotifyPointerButton").at(4), "0");
  EXPECT_EQ(countOf("NotifyPointerMotionAbsolute"), 0u);
}

// The factory the receiver hands to its poster thread.
TEST_F(PortalPosterTests, posterThread_movesAndScrollsThroughTheFactorysPlatform) {
  grant();
  CoreGraphicsMouseEventPoster threaded(portalPlatformFactory(session));
  threaded.post(action::Move{5, 6});
  threaded.post(action::Scroll{-40});
  EXPECT_EQ(next("NotifyPointerMotion"), (std::vector<std::string>{"NotifyPointerMotion", handle(), "{}", "5", "6"}));
  EXPECT_EQ(next("NotifyPointerAxisDiscrete"),
            (std::vector<std::string>{"NotifyPointerAxisDiscrete", handle(), "{}", "0", "2"}));
  threaded.shutdown();
}

// The report says which way the pointer goes; this session keeps to the
// notify calls.
TEST_F(PortalPosterTests, diagnostics_nameTheRouteInUse) {
  grant();
  CoreGraphicsMouseEventPoster threaded(portalPlatformFactory(session));
  threaded.post(action::Move{1, 1});
  ASSERT_FALSE(next("NotifyPointerMotion").empty());
  const auto lines = threaded.diagnostics().reportLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "pointer_route=the portal's notify calls"), lines.end())
      << ::testing::PrintToString(lines);
  threaded.shutdown();
}

}  // namespace
}  // namespace tavrin
