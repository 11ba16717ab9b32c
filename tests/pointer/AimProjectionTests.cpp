#include "pointer/AimProjection.h"

#include "support/GeometryPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const Rect mainDisplay{0, 0, 1440, 900};

// The cases fill this by position, so the field order matters: {25, 0, 1, 1, true} is 25° left
// with only the horizontal axis reversed.
struct Aim {
  double left = 0;
  double up = 0;
  double sensitivity = 1;
  double vertical = 1;
  bool invertX = false;
  bool invertY = false;
};

Point project(const Aim& aim, const Rect& screen = mainDisplay) {
  return AimProjection::point(aim.left, aim.up, screen, aim.sensitivity, aim.vertical, aim.invertX, aim.invertY);
}

TEST(AimProjectionTests, point_table) {
  struct Case {
    const char* name;
    Aim aim;
    Rect screen;
    Point expected;
  };
  // Focal length at sensitivity 1 on 1440 points: 720 / tan 25° = 1544.04.
  const Case cases[] = {
      {"straight ahead is the centre", {}, mainDisplay, {720, 450}},
      {"25° left reaches the left edge", {25, 0}, mainDisplay, {0, 450}},
      {"25° right reaches the right edge", {-25, 0}, mainDisplay, {1440, 450}},
      {"10° up", {0, 10}, mainDisplay, {720, 177.74321011066183}},
      {"reversed horizontal", {25, 0, 1, 1, true}, mainDisplay, {1440, 450}},
      {"reversed vertical", {0, 10, 1, 1, false, true}, mainDisplay, {720, 722.2567898893382}},
      {"pitch stretches with yaw", {30, 20}, mainDisplay, {-171.4547864413505, -198.92601491757148}},
      {"80° saturates", {80, 80}, mainDisplay, {-8036.714239437753, -49977.90749139767}},
      {"sensitivity 0.25: half-field 80°", {10, 5, 0.25}, mainDisplay, {697.6143330294503, 438.7214935871867}},
      {"sensitivity 3", {10, 5, 3}, mainDisplay, {-146.71754186785142, 13.324185653500706}},
      {"vertical 2 doubles the rise only", {10, 5, 1, 2}, mainDisplay, {447.74321011066183, 175.65928415368944}},
      {"display away from the origin", {10, 5, 1.4}, {100, 50, 800, 600}, {281.0727050414761, 239.6984886187225}},
  };
  // The pitch row by hand: x = 720 - 1544.04 * tan 30° = -171.45, and y = 450 - 1544.04 * tan 20°
  // / cos 30° = -198.93. The division by the cosine of the yaw is what makes the same pitch reach
  // further when aiming sideways.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Point p = project(c.aim, c.screen);
    EXPECT_NEAR(p.x, c.expected.x, 1e-9);
    EXPECT_NEAR(p.y, c.expected.y, 1e-9);
  }
}

TEST(AimProjectionTests, outOfRangeSettingsAndAngles_behaveAsTheirBounds) {
  struct Case {
    const char* name;
    Aim given;
    Aim equivalent;
  };
  // Finite settings are clamped to their range, while NaN or infinite ones fall back to 1. Angles
  // differ: an infinite one saturates at 80° with its sign, and only NaN becomes 0.
  const Case cases[] = {
      {"angles beyond 80° saturate", {95, -1000}, {80, -80}},
      {"infinite angles saturate", {-inf, inf}, {-80, 80}},
      {"sensitivity 0.1 as 0.25", {10, 5, 0.1}, {10, 5, 0.25}},
      {"sensitivity 10 as 3", {10, 5, 10}, {10, 5, 3}},
      {"NaN sensitivity as 1", {10, 5, nan}, {10, 5, 1}},
      {"vertical 5 as 2", {10, 5, 1, 5}, {10, 5, 1, 2}},
      {"vertical 0.1 as 0.5", {10, 5, 1, 0.1}, {10, 5, 1, 0.5}},
      {"infinite vertical as 1", {10, 5, 1, -inf}, {10, 5, 1, 1}},
      {"NaN angles aim at the centre", {nan, nan}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(project(c.given), project(c.equivalent));
  }
  // The half-field is 25° / sensitivity, at most 80°: 25 / 0.25 = 100 is cut to 80, 25 / 0.35 =
  // 71.4 is not.
  EXPECT_NE(project({10, 5, 0.25}), project({10, 5, 0.35}));  // half-field 80° vs 71.4°
}

TEST(AimProjectionTests, extremeScreens_giveFinitePoints) {
  const double big = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    Rect screen;
  };
  const Case cases[] = {
      {"NaN origin", {nan, 0, 1440, 900}},
      {"infinite width", {0, 0, inf, 900}},
      {"width near the double limit", {0, 0, big, big}},
      {"origin and width near the limit", {-big, -big, big, big}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The centre plus two opposite extremes: the largest angles, sensitivity and vertical factor
    // together give the largest offsets, so an overflow would show here first.
    for (const Aim& aim : {Aim{}, Aim{80, 80, 3, 2}, Aim{-80, -80, 3, 2}}) {
      const Point p = project(aim, c.screen);
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x << ", " << p.y;
    }
  }
  // A screen that is no rectangle of numbers counts as the empty one.
  EXPECT_EQ(project({30, 20}, {nan, 0, 1440, 900}), (Point{0, 0}));
}

}  // namespace
}  // namespace tavrin
