/*
 * Checks how MotionEngine turns rotation rates into bounded pointer steps. A rate passes through
 * the vertical gain (x axis only), the deadzone, a power curve and exponential smoothing, and is
 * then scaled by gain and elapsed time. The first sample after a start or restart is a reference
 * that yields zero, so tests feed at least two samples to see movement. Expected values use steps
 * of 0.01 s, for which the smoothing factor is 1 - e^-0.4, about 0.33.
 */
#include "watchcore/MotionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// In order: gain, vertical gain, deadzone, maximum step, invertX, invertY. A rate of 1 stays 1
// under these settings, because the deadzone is 0 and 1 to any power is 1.
const MotionSettings plain{1000, 1, 0, 100, false, false};

MotionSample sample(double t, Vector3 rate) {
  return MotionSample{t, rate, 0, 0, 0, {0, 0, -1}};
}

// Steps a fresh engine through `samples`; returns every result.
std::vector<PointerDelta> run(const std::vector<MotionSample>& samples, const MotionSettings& settings) {
  MotionEngine engine;
  std::vector<PointerDelta> out;
  for (const auto& s : samples) out.push_back(engine.step(s, settings));
  return out;
}

TEST(MotionEngineTests, workedExample_firstStepAfterReference) {
  MotionEngine engine;
  EXPECT_EQ(engine.step(sample(0, {0, 0, -1}), plain), (PointerDelta{0, 0}));
  const PointerDelta d = engine.step(sample(0.01, {0, 0, -1}), plain);
  // k = 1 - e^-0.4; dx = 0.01 * 1000 * k.
  EXPECT_NEAR(d.dx, 3.2967995396436067, 1e-12);
  EXPECT_EQ(d.dy, 0);
  EXPECT_NEAR(engine.smoothedX, 0.32967995396436067, 1e-15);
}

TEST(MotionEngineTests, axesAndInversions) {
  struct Case {
    const char* name;
    Vector3 rate;
    MotionSettings settings;
    double dxSign;
    double dySign;
  };
  const Case cases[] = {
      {"negative z moves right", {0, 0, -1}, plain, 1, 0},
      {"positive x moves up", {1, 0, 0}, plain, 0, -1},
      {"invertX", {0, 0, -1}, {1000, 1, 0, 100, true, false}, -1, 0},
      {"invertY", {1, 0, 0}, {1000, 1, 0, 100, false, true}, 0, 1},
      {"y rate is ignored", {0, 5, 0}, plain, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = run({sample(0, c.rate), sample(0.01, c.rate)}, c.settings);
    // Reduces the step to -1, 0 or 1. The factor is needed because copysign gives 1 for a zero
    // step too.
    EXPECT_EQ(std::copysign(1.0, out[1].dx) * (out[1].dx != 0), c.dxSign);
    EXPECT_EQ(std::copysign(1.0, out[1].dy) * (out[1].dy != 0), c.dySign);
  }
}

TEST(MotionEngineTests, verticalGainScalesTheRateBeforeShaping) {
  const auto out = run({sample(0, {1, 0, 0}), sample(0.01, {1, 0, 0})}, {1000, 2, 0, 100, false, false});
  // The rate becomes 2 before the curve, and 2^1.15 is about 2.22, so dy is about -7.32. Applying
  // the gain after the curve would give only about -6.59.
  EXPECT_NEAR(out[1].dy, -10 * std::pow(2.0, 1.15) * (1 - std::exp(-0.4)), 1e-12);
}

TEST(MotionEngineTests, deadzoneAndShaping) {
  const MotionSettings dead{1000, 1, 0.5, 100, false, false};
  // A rate equal to the deadzone is still, and zeroes the smoothed value.
  MotionEngine engine;
  engine.step(sample(0, {-2, 0, -2}), dead);
  engine.step(sample(0.01, {-2, 0, -2}), dead);
  // Without a nonzero value here, the check for zero after the next step would prove nothing.
  ASSERT_NE(engine.smoothedX, 0);
  const PointerDelta d = engine.step(sample(0.02, {-2, 0, -0.5}), dead);
  EXPECT_EQ(d.dx, 0);
  EXPECT_EQ(engine.smoothedX, 0);
  EXPECT_GT(d.dy, 0);
  // Above it: (|r| - d)^1.15.
  const auto out = run({sample(0, {0, 0, -2}), sample(0.01, {0, 0, -2})}, dead);
  // 2 - 0.5 leaves 1.5, and 1.5^1.15 is about 1.59, so dx is about 5.26.
  EXPECT_NEAR(out[1].dx, 10 * std::pow(1.5, 1.15) * (1 - std::exp(-0.4)), 1e-12);
}

// Stopping has no tail: plain smoothing would keep about 67% of the old value, leaving smoothedX
// near 0.22 instead of 0.
TEST(MotionEngineTests, stillSample_zeroesBothAxes) {
  MotionEngine engine;
  engine.step(sample(0, {1, 0, -1}), plain);
  engine.step(sample(0.01, {1, 0, -1}), plain);
  EXPECT_EQ(engine.step(sample(0.02, {0, 0, 0}), plain), (PointerDelta{0, 0}));
  EXPECT_EQ(engine.smoothedX, 0);
  EXPECT_EQ(engine.smoothedY, 0);
}

TEST(MotionEngineTests, smoothingApproachesTheShapedRate) {
  MotionEngine engine;
  engine.step(sample(0, {0, 0, -1}), plain);
  PointerDelta d;
  for (int i = 1; i <= 100; ++i) d = engine.step(sample(i * 0.01, {0, 0, -1}), plain);
  // What is left of the initial error after 100 steps is e^-40, far below the tolerance.
  EXPECT_NEAR(engine.smoothedX, 1, 1e-12);
  EXPECT_NEAR(d.dx, 10, 1e-9);
}

// An interval must be above 0 and below 0.15 s. Unlike AimEngine, which ignores a repeated or
// earlier time, this engine drops its reference. The offending sample does not become the new one,
// so movement resumes two samples later.
TEST(MotionEngineTests, gapsAndBadIntervals_restartFromAReference) {
  struct Case {
    const char* name;
    double second;
  };
  const Case cases[] = {{"gap of 0.15 s", 0.15}, {"gap of 1 s", 1}, {"same time", 0}, {"time going back", -0.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MotionEngine engine;
    engine.step(sample(0, {0, 0, -1}), plain);
    EXPECT_EQ(engine.step(sample(c.second, {0, 0, -1}), plain), (PointerDelta{0, 0}));
    EXPECT_FALSE(engine.hasNeutral);
    // The next sample is the new reference, the one after moves.
    EXPECT_EQ(engine.step(sample(c.second + 0.01, {0, 0, -1}), plain), (PointerDelta{0, 0}));
    EXPECT_GT(engine.step(sample(c.second + 0.02, {0, 0, -1}), plain).dx, 0);
  }
  MotionEngine engine;
  engine.step(sample(0, {0, 0, -1}), plain);
  // Just under the limit, the interval still counts as continuous movement.
  EXPECT_GT(engine.step(sample(0.1499, {0, 0, -1}), plain).dx, 0);
}

TEST(MotionEngineTests, settingsOutsideTheirBounds_behaveAsTheBound) {
  struct Case {
    const char* name;
    MotionSettings given;
    MotionSettings equivalent;
  };
  const Case cases[] = {
      {"gain 50 as 100", {50, 1, 0, 100, false, false}, {100, 1, 0, 100, false, false}},
      {"gain 9000 as 5000", {9000, 1, 0, 100, false, false}, {5000, 1, 0, 100, false, false}},
      {"vertical 0.1 as 0.5", {1000, 0.1, 0, 100, false, false}, {1000, 0.5, 0, 100, false, false}},
      {"vertical 10 as 3", {1000, 10, 0, 100, false, false}, {1000, 3, 0, 100, false, false}},
      {"negative deadzone as 0", {1000, 1, -3, 100, false, false}, {1000, 1, 0, 100, false, false}},
      {"maximum step 0.2 as 1", {1000, 1, 0, 0.2, false, false}, {1000, 1, 0, 1, false, false}},
      {"maximum step 500 as 100", {5000, 1, 0, 500, false, false}, {5000, 1, 0, 100, false, false}},
  };
  std::vector<MotionSample> samples{sample(0, {0, 0, 0})};
  // Both rates grow with i, up to 5.6 about x and -10.5 about z, so that at a gain of 5000 the
  // later steps would pass 100 and the upper step bound takes effect.
  for (int i = 1; i < 8; ++i) samples.push_back(sample(i * 0.01, {i * 0.8, 0, -i * 1.5}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact equality is intended: once clamped, both settings go through the same arithmetic.
    EXPECT_EQ(run(samples, c.given), run(samples, c.equivalent));
  }
  // The step bound does bite: a hard turn is held to the maximum step.
  EXPECT_EQ(run(samples, {5000, 1, 0, 1, false, false}).back(), (PointerDelta{1, -1}));
}

// A NaN setting is not clamped to a bound like an out-of-range one; it discards the state just as
// a bad sample does. Two good steps come first, so there is a reference and a nonzero smoothed
// value to clear.
TEST(MotionEngineTests, nonFiniteSampleOrSettings_resetAndGiveZero) {
  MotionSample broken = sample(0.02, {0, 0, -1});
  broken.roll = nan;  // unused by the engine, still makes the sample unusable
  const MotionSettings badGain{nan, 1, 0, 100, false, false};
  for (const auto& [s, settings] : {std::pair{broken, plain}, std::pair{sample(0.02, {0, 0, -1}), badGain}}) {
    MotionEngine engine;
    engine.step(sample(0, {0, 0, -1}), plain);
    engine.step(sample(0.01, {0, 0, -1}), plain);
    EXPECT_EQ(engine.step(s, settings), (PointerDelta{0, 0}));
    EXPECT_FALSE(engine.hasNeutral);
    EXPECT_FALSE(engine.previousTimestamp.has_value());
    EXPECT_EQ(engine.smoothedX, 0);
  }
}

TEST(MotionEngineTests, extremeRates_neverGiveNonFiniteSteps) {
  MotionEngine engine;
  const double big = std::numeric_limits<double>::max();
  // 1e300^1.15 would be 1e345, beyond the range of a double, and the sign flips make differences
  // between large values overflow as well. The ordinary rates at the end show whether an infinity
  // or NaN has stuck in the smoothed state, which is why one engine serves all rounds.
  const Vector3 rates[] = {{0, 0, 1e300}, {0, 0, -1e300}, {big, 0, big}, {-big, 0, -big}, {0, 0, 1}, {0, 0, -1}};
  double t = 0;
  for (int round = 0; round < 3; ++round) {
    for (const auto& rate : rates) {
      const PointerDelta d = engine.step(sample(t += 0.01, rate), plain);
      EXPECT_TRUE(std::isfinite(d.dx) && std::isfinite(d.dy)) << d.dx << ", " << d.dy;
      EXPECT_LE(std::abs(d.dx), 100);
      EXPECT_TRUE(std::isfinite(engine.smoothedX));
    }
  }
}

}  // namespace
}  // namespace tavrin
