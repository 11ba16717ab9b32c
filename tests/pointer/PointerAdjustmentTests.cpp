#include "pointer/PointerAdjustment.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>

namespace tavrin {
namespace {

struct Settings {
  double sensitivity = 1;
  double vertical = 1;
  bool invertX = false;
  bool invertY = false;
};

action::Move apply(PointerAdjustment& adjustment, action::Move move, Settings s = {}) {
  // std::get throws if a move comes back as another kind of action, so the helper also checks that
  // a move stays a move.
  return std::get<action::Move>(adjustment.apply(move, s.sensitivity, s.vertical, s.invertX, s.invertY));
}

TEST(PointerAdjustmentTests, apply_singleSteps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    action::Move in;
    Settings settings;
    action::Move out;
    double remainderX;
    double remainderY;
  };
  // Truncation goes toward zero and the fraction keeps its sign: -3 * 0.5 = -1.5 gives -1 and
  // leaves -0.5. What the bound cuts off is dropped, not carried: 40 * 3 = 120 gives 45 with
  // remainder 0, so a fast flick does not drift on afterwards.
  const Case cases[] = {
      {"half sensitivity keeps the half", {1, 0}, {0.5}, {0, 0}, 0.5, 0},
      {"truncates toward zero", {-3, 0}, {0.5}, {-1, 0}, -0.5, 0},
      {"bound applies after the remainder", {40, 40}, {3}, {45, 45}, 0, 0},
      {"vertical doubles dy only", {3, 3}, {1, 2}, {3, 6}, 0, 0},
      {"vertical 5 behaves as 2", {3, 3}, {1, 5}, {3, 6}, 0, 0},
      {"vertical 0.1 behaves as 0.5", {3, 3}, {1, 0.1}, {3, 1}, 0, 0.5},
      {"sensitivity 10 behaves as 3", {2, 2}, {10}, {6, 6}, 0, 0},
      {"sensitivity 0.1 behaves as 0.25", {4, 4}, {0.1}, {1, 1}, 0, 0},
      {"NaN sensitivity behaves as 1", {5, -5}, {nan}, {5, -5}, 0, 0},
      {"infinite vertical behaves as 1", {5, -5}, {1, inf}, {5, -5}, 0, 0},
      {"inversions reverse each axis", {5, -7}, {1, 1, true, true}, {-5, 7}, 0, 0},
      {"only x inverted", {5, -7}, {1, 1, true, false}, {-5, -7}, 0, 0},
      {"extreme input is bounded", {-32768, 32767}, {3, 2}, {-45, 45}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointerAdjustment adjustment;
    EXPECT_EQ(apply(adjustment, c.in, c.settings), c.out);
    EXPECT_DOUBLE_EQ(adjustment.remainderX, c.remainderX);
    EXPECT_DOUBLE_EQ(adjustment.remainderY, c.remainderY);
  }
}

TEST(PointerAdjustmentTests, apply_carriesRemainderIntoNextStep) {
  PointerAdjustment adjustment;
  EXPECT_EQ(apply(adjustment, {1, 0}, {0.5}), (action::Move{0, 0}));
  // The same input now yields a step: 0.5 carried + 0.5 new = 1, which uses up the remainder.
  EXPECT_EQ(apply(adjustment, {1, 0}, {0.5}), (action::Move{1, 0}));
  EXPECT_DOUBLE_EQ(adjustment.remainderX, 0);
}

TEST(PointerAdjustmentTests, slowMotion_sumsToTheScaledTotal) {
  PointerAdjustment adjustment;
  int total = 0;
  // 0.25 is exact in binary, so every fourth call emits exactly 1 and no rounding error builds up.
  for (int i = 0; i < 100; ++i) total += apply(adjustment, {1, 0}, {0.25}).dx;
  EXPECT_EQ(total, 25);
}

TEST(PointerAdjustmentTests, nonMoveActions_passUnchangedAndKeepRemainders) {
  PointerAdjustment adjustment;
  // Leaves 0.5 on both axes for the checks below; the returned move is not needed.
  apply(adjustment, {1, 1}, {0.5});
  const InputAction others[] = {action::Scroll{300}, action::Aim{9000, 1, 2}, action::Center{},
                                action::TimedClick{true, 3}};
  for (const auto& other : others) {
    // The settings would triple, double and reverse a move, so any scaling of these actions would
    // show.
    EXPECT_EQ(adjustment.apply(other, 3, 2, true, true), other);
  }
  EXPECT_DOUBLE_EQ(adjustment.remainderX, 0.5);
  EXPECT_DOUBLE_EQ(adjustment.remainderY, 0.5);
  adjustment.reset();
  EXPECT_DOUBLE_EQ(adjustment.remainderX, 0);
  EXPECT_DOUBLE_EQ(adjustment.remainderY, 0);
}

}  // namespace
}  // namespace tavrin
