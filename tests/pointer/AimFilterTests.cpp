/*
 * Pins the numeric behaviour of the aim filter, a low-pass whose cutoff rises with the speed of
 * the input. Tests start from a chosen state, given as last input, output and velocity, take one
 * or more steps, and compare both the returned value and the state left behind. Besides the
 * smoothing, they cover when a step passes its input straight through and which input leaves the
 * state alone.
 */
#include "pointer/AimFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(AimFilterTests, step_table) {
  struct Case {
    const char* name;
    AimFilter before;
    double x;
    double dt;
    double out;
    double velocity;
  };
  const AimFilter atRest{100.0, 0, 0};  // primed on 100, output still at 0
  // The velocity row in full: 12 / 0.01 = 1200 per second, smoothed by 0.05912 to 70.94. The
  // cutoff becomes 0.8 + 0.01 * 70.94 = 1.5094 Hz, which gives a factor of 0.08662 at 0.01 s, and
  // 12 * 0.08662 = 1.0395.
  const Case cases[] = {
      {"first step passes the input", {}, 5, 0.01, 5, 0},
      // Velocity 0, cutoff 0.8 Hz: a = 1 / (1 + 1 / (2 pi 0.8 / 120)).
      {"factor at 1/120 s", atRest, 100, 1.0 / 120, 100 * 0.04020384723301988, 0},
      // aD at 0.01 s gives velocity 70.94; cutoff 1.5094 Hz.
      {"velocity raises the cutoff", {0.0, 0, 0}, 12, 0.01, 1.0394838438998613, 70.94087693009872},
      {"zero interval re-primes", atRest, 7, 0, 7, 0},
      {"negative interval re-primes", atRest, 7, -0.01, 7, 0},
      {"interval of 0.3 s re-primes", atRest, 7, 0.3, 7, 0},
      {"NaN interval re-primes", atRest, 7, nan, 7, 0},
      {"infinite interval re-primes", atRest, 7, inf, 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stepping changes the filter, so each row works on its own copy.
    AimFilter filter = c.before;
    EXPECT_DOUBLE_EQ(filter.step(c.x, c.dt), c.out);
    EXPECT_DOUBLE_EQ(filter.filtered, c.out);
    EXPECT_DOUBLE_EQ(filter.velocity, c.velocity);
    EXPECT_EQ(filter.raw, c.x);
  }
}

TEST(AimFilterTests, intervalJustBelowLongest_filters) {
  AimFilter filter{100.0, 0, 0};
  const double out = filter.step(100, 0.2999);
  // Strictly between the old output and the input: the step neither stood still nor passed 100
  // through, as it would at 0.3 s.
  EXPECT_GT(out, 0);
  EXPECT_LT(out, 100);
}

TEST(AimFilterTests, rateIsTakenAgainstPreviousInput) {
  // Output lags far behind, but the input has not moved: no velocity.
  AimFilter filter{50.0, 0, 0};
  filter.step(50, 0.01);
  // Measured against the output of 0, the rate would have been 50 / 0.01 = 5000.
  EXPECT_DOUBLE_EQ(filter.velocity, 0);
}

TEST(AimFilterTests, constantInput_convergesOnIt) {
  AimFilter filter;
  // A zero interval primes the filter on 0, so the steps below have to climb to 300 and do not
  // start there.
  filter.step(0, 0);
  double out = 0;
  for (int i = 0; i < 2000; ++i) out = filter.step(300, 1.0 / 120);
  EXPECT_NEAR(out, 300, 1e-6);
}

TEST(AimFilterTests, reset_keepsOutputAndNextStepPassesInput) {
  AimFilter filter{10.0, 4, 25};
  filter.reset();
  EXPECT_FALSE(filter.raw.has_value());
  EXPECT_DOUBLE_EQ(filter.velocity, 0);
  EXPECT_DOUBLE_EQ(filter.filtered, 4);
  // The kept output of 4 is not blended in: with no previous input, the step returns -3 as it is.
  EXPECT_DOUBLE_EQ(filter.step(-3, 0.01), -3);
}

TEST(AimFilterTests, nonFiniteInput_isIgnored) {
  for (const double x : {nan, inf, -inf}) {
    AimFilter filter{10.0, 4, 25};
    // The last output is returned, and neither the input nor the velocity changes, so one bad
    // sample leaves no trace.
    EXPECT_DOUBLE_EQ(filter.step(x, 0.01), 4);
    EXPECT_EQ(filter.raw, 10.0);
    EXPECT_DOUBLE_EQ(filter.velocity, 25);
  }
  AimFilter unprimed;
  // A bad first sample must not prime the filter either.
  EXPECT_DOUBLE_EQ(unprimed.step(nan, 0.01), 0);
  EXPECT_FALSE(unprimed.raw.has_value());
}

TEST(AimFilterTests, overflowingRate_reprimesInsteadOfGoingNonFinite) {
  struct Case {
    const char* name;
    AimFilter before;
    double x;
    double dt;
  };
  const double big = std::numeric_limits<double>::max();
  // 1 / 1e-320 is beyond the largest double, about 1.8e308, and so is the difference between big
  // and -big. Either rate would become infinite although the inputs are finite.
  const Case cases[] = {
      {"denormal interval", {0.0, 0, 0}, 1, 1e-320},
      {"jump across the double range", {-big, -big, 0}, big, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AimFilter filter = c.before;
    EXPECT_DOUBLE_EQ(filter.step(c.x, c.dt), c.x);
    EXPECT_DOUBLE_EQ(filter.velocity, 0);
    // And the next ordinary step stays finite.
    EXPECT_TRUE(std::isfinite(filter.step(c.x / 2, 0.01)));
    EXPECT_TRUE(std::isfinite(filter.velocity));
  }
}

}  // namespace
}  // namespace tavrin
