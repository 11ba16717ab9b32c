// Counts every global allocation of this test program, to show that the
// pointer math stays off the heap on its hot paths.
#include "pointer/DisplayBoundsLimiter.h"
#include "pointer/PointerTimeline.h"

#include "support/GeometryPrinting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace tavrin {
namespace {

TEST(PointerMathAllocationTests, timelineRecord_onceWarm_allocatesNothing) {
  PointerTimeline timeline;
  timeline.sample(0, 0);
  double now = 0;
  for (int i = 0; i < 400; ++i) timeline.record({double(i), 0}, now += 1.0 / 120);
  const long before = allocations.load();
  for (int i = 0; i < 10000; ++i) {
    timeline.record({double(i), 1}, now += 1.0 / 120);
    static_cast<void>(timeline.point(static_cast<std::uint32_t>(now * 1000) - 200, now));
  }
  const long after = allocations.load();
  EXPECT_EQ(after - before, 0);
  EXPECT_LE(timeline.historyCount(), 181u);
}

TEST(PointerMathAllocationTests, limiter_allocatesNothingInsideOrOutside) {
  const long empty = allocations.load();
  std::vector<Rect> displays;
  for (int i = 0; i < 32; ++i) displays.push_back({i * 110.0, 0, 100, 100});
  const long before = allocations.load();
  ASSERT_GT(before, empty) << "the counter must see the vector's allocations";
  Point inside = DisplayBoundsLimiter::target({3500, 50}, {1, 1}, displays);
  Point outside = DisplayBoundsLimiter::target({5000, 500}, {}, displays);
  const long after = allocations.load();
  EXPECT_EQ(after - before, 0);
  EXPECT_EQ(inside, (Point{3501, 51}));
  EXPECT_EQ(outside, (Point{3509, 99}));
}

}  // namespace
}  // namespace tavrin
