/*
 * Drives an AimEngine with hand-made motion samples and checks the heading and elevation it
 * reports in degrees. The first usable sample only sets the reference and returns a zero delta, so
 * a test has to step once before it can expect movement. Heading, previous time and reference
 * elevation carry over between steps, so the order of the timestamps matters.
 */
#include "watchcore/AimEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Multiplying by this turns degrees into radians; dividing radians by it gives the degrees that
// step() reports.
constexpr double degree = std::numbers::pi / 180;

// Screen up, tilted by `elevation` radians about the x axis.
MotionSample sample(double t, Vector3 rate, double elevation = 0) {
  // Gravity has length 1 at any tilt, clear of the 0.5 limit tested below. Without a tilt it is
  // (0, 0, -1), so up is +z.
  return MotionSample{t, rate, 0, 0, 0, {0, -std::sin(elevation), -std::cos(elevation)}};
}

TEST(AimEngineTests, workedExample_headingFromRotationAboutUp) {
  AimEngine engine;
  EXPECT_EQ(engine.step(sample(0, {0, 0, 0.5})), (PointerDelta{0, 0}));
  const auto d = engine.step(sample(0.1, {0, 0, 0.5}));
  ASSERT_TRUE(d.has_value());
  EXPECT_NEAR(d->dx, 2.8647889756541161, 1e-12);  // 0.05 rad
  EXPECT_EQ(d->dy, 0);
}

TEST(AimEngineTests, elevationIsMeasuredFromTheReference) {
  AimEngine engine;
  engine.step(sample(0, {}, 5 * degree));
  const auto d = engine.step(sample(0.01, {}, 15 * degree));
  ASSERT_TRUE(d.has_value());
  EXPECT_NEAR(d->dy, 10, 1e-9);
  EXPECT_NEAR(d->dx, 0, 1e-12);
}

TEST(AimEngineTests, rateIsProjectedOnTheUpDirection) {
  // Tilted 90°: up is the device's y axis, so only y rotation turns.
  AimEngine engine;
  engine.step(sample(0, {}, 90 * degree));
  const auto d = engine.step(sample(0.1, {3, 0.5, 3}, 90 * degree));
  ASSERT_TRUE(d.has_value());
  EXPECT_NEAR(d->dx, 0.05 / degree, 1e-9);
}

TEST(AimEngineTests, headingAccumulatesAndItsReportWraps) {
  AimEngine engine;
  engine.step(sample(0, {0, 0, 10}));
  std::optional<PointerDelta> d;
  for (int i = 1; i <= 4; ++i) d = engine.step(sample(i * 0.1, {0, 0, 10}));
  ASSERT_TRUE(d.has_value());
  // Four steps of 10 rad/s over 0.1 s add up to 4 rad. The stored heading stays unwrapped; dx
  // alone is brought back by a full turn.
  EXPECT_NEAR(engine.heading, 4, 1e-12);
  EXPECT_NEAR(d->dx, (4 - 2 * std::numbers::pi) / degree, 1e-9);  // about -130.8°
}

TEST(AimEngineTests, weakGravity_clearsTheReference) {
  AimEngine engine;
  engine.step(sample(0, {0, 0, 1}));
  engine.step(sample(0.1, {0, 0, 1}));
  MotionSample weak = sample(0.11, {0, 0, 1});
  weak.gravity = {0, 0, -0.4};
  EXPECT_FALSE(engine.step(weak).has_value());
  EXPECT_FALSE(engine.previousTime.has_value());
  EXPECT_EQ(engine.heading, 0);
  weak.gravity = {0, 0, -0.5};  // not greater than 0.5: still too weak
  EXPECT_FALSE(engine.step(weak).has_value());
  EXPECT_EQ(engine.step(sample(0.12, {0, 0, 1})), (PointerDelta{0, 0}));
}

// A step that does not move time forward is dropped without a reset. The rate of 5 differs from
// the earlier 1, so integrating it by mistake would show in the heading.
TEST(AimEngineTests, sameTime_isAbsentAndKeepsState) {
  AimEngine engine;
  engine.step(sample(0, {0, 0, 1}));
  engine.step(sample(0.1, {0, 0, 1}));
  const AimEngine before = engine;
  EXPECT_FALSE(engine.step(sample(0.1, {0, 0, 5})).has_value());
  EXPECT_FALSE(engine.step(sample(0.05, {0, 0, 5})).has_value());
  EXPECT_EQ(engine.heading, before.heading);
  EXPECT_EQ(engine.previousTime, before.previousTime);
  EXPECT_EQ(engine.elevationZero, before.elevationZero);
}

TEST(AimEngineTests, gapAndNonFiniteSample_reset) {
  for (const bool gap : {true, false}) {
    SCOPED_TRACE(gap ? "gap of 0.15 s" : "NaN sample");
    AimEngine engine;
    engine.step(sample(0, {0, 0, 1}));
    engine.step(sample(0.1, {0, 0, 1}));
    MotionSample next = sample(gap ? 0.25 : 0.2, {0, 0, 1});
    if (!gap) next.pitch = nan;
    EXPECT_FALSE(engine.step(next).has_value());
    EXPECT_FALSE(engine.previousTime.has_value());
    EXPECT_FALSE(engine.elevationZero.has_value());
    EXPECT_EQ(engine.heading, 0);
    EXPECT_EQ(engine.step(sample(0.3, {0, 0, 1})), (PointerDelta{0, 0}));
  }
}

TEST(AimEngineTests, extremeRates_neverGiveNonFiniteAngles) {
  AimEngine engine;
  const double big = std::numeric_limits<double>::max();
  double t = 0;
  for (int i = 0; i < 12; ++i) {
    // Up lies halfway between y and z, so on odd steps the projected rate is about 1.41 * big, too
    // large for a double. The step may then be absent, but the heading has to stay finite.
    const auto d = engine.step(sample(t += 0.01, {big, big, i % 2 ? big : 1}, 45 * degree));
    if (d) {
      EXPECT_TRUE(std::isfinite(d->dx) && std::isfinite(d->dy));
    }
    EXPECT_TRUE(std::isfinite(engine.heading));
  }
  // Huge but finite gravity still gives a direction.
  MotionSample heavy = sample(t += 0.01, {});
  // Squaring these components overflows, so a plain vector length would be infinite.
  heavy.gravity = {0, -big / 2, -big / 2};
  engine.reset();
  EXPECT_EQ(engine.step(heavy), (PointerDelta{0, 0}));
  EXPECT_NEAR(*engine.elevationZero, 45 * degree, 1e-12);
}

}  // namespace
}  // namespace tavrin
