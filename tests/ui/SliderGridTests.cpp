/*
 * Checks that the slider grids return clean decimal values and stay inside their range, so that
 * exact comparison of doubles holds.
 */
#include "ui/SliderGrid.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tavrin {
namespace {

TEST(SliderGridTests, snapped_landsOnExactGridValuesFromTheStart) {
  EXPECT_EQ(sensitivityGrid.snapped(0.25), 0.25);
  EXPECT_EQ(sensitivityGrid.snapped(1.4000000000000001), 1.4);
  // From 0.25 in steps of 0.05, 1.37 lies 22.4 steps up and goes to 22, which is 1.35.
  EXPECT_EQ(sensitivityGrid.snapped(1.37), 1.35);
  EXPECT_EQ(sensitivityGrid.snapped(1.38), 1.4);
  EXPECT_EQ(sensitivityGrid.snapped(0.26), 0.25);
  EXPECT_EQ(verticalGrid.snapped(1.0), 1.0);
  EXPECT_EQ(verticalGrid.snapped(0.52), 0.5);
  // Every grid point is itself, written as its two-digit decimal.
  for (int i = 0; i <= 55; ++i) {
    const double expected = (25 + 5 * i) / 100.0;
    EXPECT_EQ(sensitivityGrid.snapped(expected), expected) << i;
  }
}

TEST(SliderGridTests, snapped_keepsInsideTheRange) {
  EXPECT_EQ(sensitivityGrid.snapped(10), 3.0);
  EXPECT_EQ(sensitivityGrid.snapped(-1), 0.25);
  EXPECT_EQ(verticalGrid.snapped(2.2), 2.0);
  // NaN compares false with both limits, yet must still give the lower one.
  EXPECT_EQ(sensitivityGrid.snapped(std::numeric_limits<double>::quiet_NaN()), 0.25);
}

}  // namespace
}  // namespace tavrin
