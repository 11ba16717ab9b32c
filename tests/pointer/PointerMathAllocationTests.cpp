// Counts every global allocation of this test program, to show that the
// pointer math stays off the heap on its hot paths.
#include "pointer/DisplayBoundsLimiter.h"
#include "pointer/PointerTimeline.h"

#include "support/CountingNew.h"
#include "support/GeometryPrinting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Single-threaded: every allocation of this program is the test's own.
const bool countingFromTheStart = (test::countAllocationsHere = true);

TEST(PointerMathAllocationTests, timelineRecord_onceWarm_allocatesNothing) {
  PointerTimeline timeline;
  timeline.sample(0, 0);
  double now = 0;
  for (int i = 0; i < 400; ++i) timeline.record({double(i), 0}, now += 1.0 / 120);
  const long before = test::allocationsCounted();
  for (int i = 0; i < 10000; ++i) {
    timeline.record({double(i), 1}, now += 1.0 / 120);
    static_cast<void>(timeline.point(static_cast<std::uint32_t>(now * 1000) - 200, now));
  }
  const long after = test::allocationsCounted();
  EXPECT_EQ(after - before, 0);
  EXPECT_LE(timeline.historyCount(), 181u);
}

TEST(PointerMathAllocationTests, limiter_allocatesNothingInsideOrOutside) {
  const long empty = test::allocationsCounted();
  std::vector<Rect> displays;
  for (int i = 0; i < 32; ++i) displays.push_back({i * 110.0, 0, 100, 100});
  const long before = test::allocationsCounted();
  ASSERT_GT(before, empty) << "the counter must see the vector's allocations";
  Point inside = DisplayBoundsLimiter::target({3500, 50}, {1, 1}, displays);
  Point outside = DisplayBoundsLimiter::target({5000, 500}, {}, displays);
  const long after = test::allocationsCounted();
  EXPECT_EQ(after - before, 0);
  EXPECT_EQ(inside, (Point{3501, 51}));
  EXPECT_EQ(outside, (Point{3509, 99}));
}

}  // namespace
}  // namespace tavrin
