#include "pointer/DisplayBoundsLimiter.h"

#include "support/GeometryPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const Rect mainDisplay{0, 0, 1440, 900};
// Touches the main display at x = 1440 but is 180 points taller, so y from 900 to 1080 exists only
// on this side.
const Rect rightDisplay{1440, 0, 1920, 1080};

TEST(RectTests, contains_isHalfOpen) {
  struct Case {
    const char* name;
    Rect rect;
    Point p;
    bool inside;
  };
  // Left and top edges belong to the rectangle, right and bottom edges do not. Two displays that
  // share an edge therefore never both claim a point on it.
  const Case cases[] = {
      {"top-left corner", mainDisplay, {0, 0}, true},
      {"inside", mainDisplay, {700, 400}, true},
      {"right edge", mainDisplay, {1440, 10}, false},
      {"bottom edge", mainDisplay, {10, 900}, false},
      {"just inside the right edge", mainDisplay, {1439.999, 899.999}, true},
      {"left of the left edge", mainDisplay, {-0.001, 10}, false},
      {"negative size counts from the other side", {1440, 900, -1440, -900}, {0, 0}, true},
      {"empty rectangle holds nothing", {5, 5, 0, 0}, {5, 5}, false},
      {"NaN point", mainDisplay, {nan, 10}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rect.contains(c.p), c.inside);
  }
}

struct LimiterCase {
  const char* name;
  std::vector<Rect> displays;
  Point current;
  Vector delta;
  Point expected;
};

void expectTargets(std::initializer_list<LimiterCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares exactly, without a tolerance: a position inside a display must come back unaltered,
    // and a clamped one must sit on the exact bound.
    EXPECT_EQ(DisplayBoundsLimiter::target(c.current, c.delta, c.displays), c.expected);
  }
}

TEST(DisplayBoundsLimiterTests, target_table) {
  const std::vector<Rect> sideBySide{mainDisplay, rightDisplay};
  // Clamping stops one point short of the far edge, so 1440 becomes 1439. The upper bound wins
  // over the lower one when a display is narrower than a point: for x from 0 to 0.5 the result is
  // 0.5 - 1 = -0.5. For (1000, 1000) the candidates are (1000, 899), 101 away, and (1440, 1000),
  // 440 away, so the first is taken.
  expectTargets({
      {"inside the second display passes", sideBySide, {1500, 1000}, {}, {1500, 1000}},
      {"below the first display is pulled up", sideBySide, {1000, 1000}, {}, {1000, 899}},
      {"the shared edge belongs to the right display", sideBySide, {1440, 100}, {}, {1440, 100}},
      {"right edge of a lone display is outside", {mainDisplay}, {1440, 100}, {}, {1439, 100}},
      {"the delta is added first", sideBySide, {10, 10}, {-20, -5}, {0, 5}},
      {"far out lands on the nearest corner", sideBySide, {5000, -300}, {}, {3359, 0}},
      {"no displays: anything passes", {}, {-1e9, 7e9}, {1, 1}, {-1e9 + 1, 7e9 + 1}},
      // Both candidates are 50.5 away; the first listed wins.
      {"tie goes to the first listed", {{0, 0, 100, 100}, {200, 0, 100, 100}}, {149.5, 50}, {}, {99, 50}},
      {"tie goes to the first listed, reversed", {{200, 0, 100, 100}, {0, 0, 100, 100}}, {149.5, 50}, {}, {200, 50}},
      {"display narrower than a point", {{0, 0, 0.5, 100}}, {5, 50}, {}, {-0.5, 50}},
      {"empty display still pulls", {{10, 10, 0, 0}}, {50, 50}, {}, {9, 9}},
      {"negative size", {{100, 100, -100, -100}}, {150, 50}, {}, {99, 50}},
  });
}

TEST(DisplayBoundsLimiterTests, nonFiniteDisplays_takeNoPart) {
  const Rect broken{nan, 0, 100, 100};
  const Rect endless{0, 0, inf, 100};
  EXPECT_EQ(DisplayBoundsLimiter::target({500, 50}, {}, std::vector<Rect>{broken, mainDisplay}), (Point{500, 50}));
  // The endless rectangle would contain (2000, 50) and let it pass; the clamp to 1439 shows that
  // it was skipped.
  EXPECT_EQ(DisplayBoundsLimiter::target({2000, 50}, {}, std::vector<Rect>{broken, endless, mainDisplay}),
            (Point{1439, 50}));
  // Only broken displays: as if there were none.
  EXPECT_EQ(DisplayBoundsLimiter::target({-5, 50}, {}, std::vector<Rect>{broken, endless}), (Point{-5, 50}));
}

TEST(DisplayBoundsLimiterTests, nonFinitePositions_comeOutFinite) {
  const double big = std::numeric_limits<double>::max();
  // NaN becomes 0 and an infinity becomes the largest double of its sign, before the displays are
  // consulted. In the NaN delta row both sums are NaN, so the result is (0, 0) and not the point
  // nearest to 5000.
  expectTargets({
      {"NaN without displays", {}, {nan, 5}, {}, {0, 5}},
      {"overflow without displays", {}, {big, -big}, {big, -big}, {big, -big}},
      {"infinity without displays", {}, {inf, -inf}, {}, {big, -big}},
      {"NaN delta is bounded", {mainDisplay}, {5000, 5}, {nan, nan}, {0, 0}},
      {"infinity is bounded", {mainDisplay}, {inf, 5}, {}, {1439, 5}},
  });
}

TEST(DisplayBoundsLimiterTests, manyDisplays_nearestWins) {
  // A row of 32 displays of 100 x 100 with gaps of 10 between them.
  std::vector<Rect> row;
  for (int i = 0; i < 32; ++i) row.push_back({i * 110.0, 0, 100, 100});
  EXPECT_EQ(DisplayBoundsLimiter::target({2000, 50}, {}, row), (Point{2000, 50}));   // inside #18
  // #18 ends at 2080, so its candidate is 2079, and #19 starts at 2090. From 2083 they are 4 and 7
  // away; from 2087 they are 8 and 3 away, which flips the choice.
  EXPECT_EQ(DisplayBoundsLimiter::target({2083, 50}, {}, row), (Point{2079, 50}));   // 4 right of #18
  EXPECT_EQ(DisplayBoundsLimiter::target({2087, 150}, {}, row), (Point{2090, 99}));  // nearer to #19
  EXPECT_EQ(DisplayBoundsLimiter::target({9000, -50}, {}, row), (Point{3509, 0}));
}

}  // namespace
}  // namespace tavrin
