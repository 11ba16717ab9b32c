#include "pointer/PointerTimeline.h"

#include "support/GeometryPrinting.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<double> historyTimes(const PointerTimeline& timeline) {
  std::vector<double> times;
  for (std::size_t i = 0; i < timeline.historyCount(); ++i) times.push_back(timeline.historyEntry(i).time);
  return times;
}

TEST(PointerTimelineTests, sample_intervals) {
  struct Case {
    const char* name;
    std::uint32_t first;
    std::uint32_t second;
    double dt;
  };
  // Intervals are unsigned 32-bit differences, which makes the wrap harmless: 6 - 4294967290 is 12
  // modulo 2^32. The price is that a stamp 1 ms earlier reads as 4294967295 ms.
  const Case cases[] = {
      {"ordinary", 1000, 1016, 0.016},
      {"same stamp", 5000, 5000, 0},
      {"wraps past the top", 4294967290u, 6, 0.012},
      {"earlier stamp reads as nearly 2^32 ms", 1000, 999, 4294967.295},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointerTimeline timeline;
    // The first sample has no predecessor, so it returns 0 and starts the watch time at its own
    // stamp. Later samples add their interval, so the watch time keeps growing where the stamp
    // wraps.
    EXPECT_EQ(timeline.sample(c.first, 50), 0);
    EXPECT_DOUBLE_EQ(timeline.watchTime(), c.first / 1000.0);
    EXPECT_DOUBLE_EQ(timeline.sample(c.second, 50.02), c.dt);
    EXPECT_DOUBLE_EQ(timeline.watchTime(), c.first / 1000.0 + c.dt);
    EXPECT_EQ(timeline.lastStamp(), c.second);
  }
}

TEST(PointerTimelineTests, offset_keepsTheLeastDelayedSample) {
  PointerTimeline timeline;
  // The offset is arrival minus watch time, and transport delay can only enlarge it, so the
  // minimum is the best estimate. The last sample gives 100.060 - 10.020 = 90.040, above 90.022,
  // and changes nothing.
  EXPECT_FALSE(timeline.offset().has_value());
  timeline.sample(10000, 100.030);  // watch 10.000, delay 90.030
  EXPECT_DOUBLE_EQ(*timeline.offset(), 100.030 - 10.0);
  timeline.sample(10010, 100.032);  // delay 90.022: faster, taken
  EXPECT_DOUBLE_EQ(*timeline.offset(), 100.032 - 10.01);
  timeline.sample(10020, 100.060);  // slower, ignored
  EXPECT_DOUBLE_EQ(*timeline.offset(), 100.032 - 10.01);
}

TEST(PointerTimelineTests, offset_ignoresNonFiniteArrival) {
  PointerTimeline timeline;
  timeline.sample(0, nan);
  EXPECT_FALSE(timeline.offset().has_value());
  // Minus infinity would win every later minimum, so it must not be stored at all.
  timeline.sample(10, -inf);
  EXPECT_FALSE(timeline.offset().has_value());
  timeline.sample(20, 5);
  EXPECT_DOUBLE_EQ(*timeline.offset(), 5 - 0.02);
}

TEST(PointerTimelineTests, record_dropsEntriesOlderThanOneAndAHalfSeconds) {
  PointerTimeline timeline;
  // These times are exact in binary, so the age of exactly 1.5 is hit without rounding. At 2.0625
  // the entry of 0.5 is 1.5625 old and goes.
  timeline.record({1, 1}, 0.25);
  timeline.record({2, 2}, 0.5);
  timeline.record({3, 3}, 1.0);
  timeline.record({4, 4}, 2.0);  // 0.25 is 1.75 old, 0.5 exactly 1.5: stays
  EXPECT_EQ(historyTimes(timeline), (std::vector<double>{0.5, 1.0, 2.0}));
  timeline.record({5, 5}, 2.0625);
  EXPECT_EQ(historyTimes(timeline), (std::vector<double>{1.0, 2.0, 2.0625}));
}

TEST(PointerTimelineTests, record_at120Hz_holdsAboutOneAndAHalfSeconds) {
  PointerTimeline timeline;
  for (int i = 0; i < 1000; ++i) {
    timeline.record({double(i), 0}, 7 + i / 120.0);
    const double newest = timeline.historyEntry(timeline.historyCount() - 1).time;
    ASSERT_LE(newest - timeline.historyEntry(0).time, 1.5) << i;
  }
  // 1.5 s at 120 Hz spans 180 intervals, hence 181 entries; rounding of i / 120.0 may push the
  // oldest just past the limit and leave 180.
  EXPECT_GE(timeline.historyCount(), 180u);
  EXPECT_LE(timeline.historyCount(), 181u);
  EXPECT_EQ(timeline.historyEntry(timeline.historyCount() - 1).point, (Point{999, 0}));
}

TEST(PointerTimelineTests, record_ignoresNonFiniteTimeOrPoint) {
  PointerTimeline timeline;
  timeline.record({1, 1}, 1);
  timeline.record({2, 2}, nan);
  timeline.record({3, 3}, inf);
  // The time is valid here, so only the non-finite coordinate can cause the rejection.
  timeline.record({nan, 3}, 1.1);
  timeline.record({3, -inf}, 1.1);
  EXPECT_EQ(historyTimes(timeline), (std::vector<double>{1}));
}

TEST(PointerTimelineTests, record_outOfOrderTimes_dropsEveryStaleEntry) {
  PointerTimeline timeline;
  timeline.record({5, 0}, 5);
  timeline.record({10, 0}, 10);
  timeline.record({7, 0}, 7);  // earlier than the newest: kept, out of order
  // Age is measured from the time just recorded, not from the latest time held. Recording 10
  // dropped 5, but 7 is kept although 10 is 3 s later, and 10 is no older than 7.
  EXPECT_EQ(historyTimes(timeline), (std::vector<double>{10, 7}));
  timeline.record({8.9, 0}, 8.9);  // 7 is 1.9 s older: dropped though it is not first
  EXPECT_EQ(historyTimes(timeline), (std::vector<double>{10, 8.9}));
}

// Stamps before the latest sample (stamp 0) wrap below 2^32.
constexpr std::uint32_t before(std::uint32_t milliseconds) {
  // Unsigned subtraction wraps by definition: before(500) is 4294966796.
  return 0u - milliseconds;
}

// A timeline whose watch clock maps straight onto local time (offset 0).
// The border arithmetic below is exact in binary around 0.
class PointerTimelineLookupTests : public ::testing::Test {
 protected:
  PointerTimelineLookupTests() {
    // With stamp 0 arriving at local time 0, a stamp's signed distance from 0 in ms is its local
    // time: before(700) is -0.7 s.
    timeline.sample(0, 0);
    timeline.record(a, -1.0);
    timeline.record(b, -0.5);
    timeline.record(c, 0);
  }
  PointerTimeline timeline;
  const Point a{10, 10};
  const Point b{20, 20};
  const Point c{30, 30};
};

TEST_F(PointerTimelineLookupTests, point_table) {
  struct Case {
    const char* name;
    std::uint32_t stamp;
    double now;
    std::optional<Point> expected;
  };
  // An answer needs an age, now minus the stamp's local time, from -0.05 up to but not including
  // 1.5. Within that window the newest entry not after the stamp is returned, so -0.7 s skips the
  // entry at -0.5 and takes the one at -1.0. If the stamp precedes all entries, the first one
  // answers.
  const Case cases[] = {
      {"equal to an entry's time", 0, 0, c},
      {"between entries: the older one", before(700), 0, a},
      {"equal to the middle entry", before(500), 0, b},
      {"before the oldest: the oldest", before(1200), 0, a},
      {"exactly 0.05 s ahead answers", 50, 0, c},
      {"just over 0.05 s ahead is absent", 51, 0, std::nullopt},
      {"just under 1.5 s old answers", before(1499), 0, a},
      {"exactly 1.5 s old is absent", before(1500), 0, std::nullopt},
      {"1.5 s old by the clock is absent", 0, 1.5, std::nullopt},
      {"just under 1.5 s old by the clock", 0, 1.4999, c},
      {"NaN now is absent", 0, nan, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(timeline.point(k.stamp, k.now), k.expected);
  }
}

TEST(PointerTimelineTests, point_withoutSampleOrHistory_isAbsent) {
  PointerTimeline timeline;
  timeline.record({1, 1}, 0);
  // History alone is not enough: without a sample there is no offset to turn the stamp into local
  // time.
  EXPECT_FALSE(timeline.point(0, 0).has_value());
  PointerTimeline sampledOnly;
  sampledOnly.sample(0, 0);
  EXPECT_FALSE(sampledOnly.point(0, 0).has_value());
}

TEST(PointerTimelineTests, point_acrossTheStampWrap) {
  PointerTimeline timeline;
  timeline.sample(4294967000u, 100);  // watch 4294967.000, offset about -4294867
  timeline.sample(200, 100.496);      // 496 ms later on the watch, past the wrap
  timeline.record({1, 0}, 100.0);
  timeline.record({2, 0}, 100.25);
  timeline.record({3, 0}, 100.45);
  // 4294967200 is 296 ms before the latest sample: local about 100.2.
  EXPECT_EQ(timeline.point(4294967200u, 100.5), (Point{1, 0}));
  // 236 ms before the latest sample is local 100.26, just after the entry at 100.25. Stamp 190 is
  // 10 ms before it, about 100.486, and finds the entry at 100.45.
  EXPECT_EQ(timeline.point(4294967260u, 100.5), (Point{2, 0}));
  EXPECT_EQ(timeline.point(190, 100.5), (Point{3, 0}));
}

TEST(PointerTimelineTests, point_outOfOrderHistory_walksFromTheNewest) {
  PointerTimeline timeline;
  timeline.sample(1000, 1);  // offset 0
  timeline.record({1, 0}, 1.0);
  timeline.record({2, 0}, 0.5);
  timeline.record({3, 0}, 0.8);
  EXPECT_EQ(timeline.point(900, 1), (Point{3, 0}));  // 0.8 is the newest not after 0.9
  // At 0.6 the walk passes over 0.8 and stops at 0.5; the entry recorded first, at 1.0, is never
  // reached.
  EXPECT_EQ(timeline.point(600, 1), (Point{2, 0}));
  EXPECT_EQ(timeline.point(400, 1), (Point{1, 0}));  // every entry newer: the first recorded
}

// The look-up as written: walk the history from the newest entry.
std::optional<Point> walkFromNewest(const PointerTimeline& timeline, double local) {
  if (timeline.historyCount() == 0) return std::nullopt;
  // Counts from the size down to 1 and reads i - 1, because an unsigned index can't go below 0 to
  // end the loop.
  for (std::size_t i = timeline.historyCount(); i > 0; --i) {
    if (timeline.historyEntry(i - 1).time <= local) return timeline.historyEntry(i - 1).point;
  }
  return timeline.historyEntry(0).point;
}

TEST(PointerTimelineTests, point_onAWrappedRing_matchesTheWalkFromTheNewest) {
  // Jittered 120 Hz ticks, now and then one out of order, long enough for
  // the storage to wrap many times.
  for (const bool outOfOrder : {false, true}) {
    SCOPED_TRACE(outOfOrder ? "out of order" : "in order");
    PointerTimeline timeline;
    timeline.sample(0, 0);  // offset 0: local time = stamp / 1000
    double now = 0;
    for (int i = 0; i < 2000; ++i) {
      now += (i % 7 == 0) ? 0.0125 : 1.0 / 120;
      // 0.02 s is longer than a tick, so such a record lands behind at least one earlier entry in
      // time.
      const double time = outOfOrder && i % 97 == 0 ? now - 0.02 : now;
      timeline.record({double(i), double(-i)}, time);
      if (i % 50 != 0) continue;
      // The furthest step is 1498 ms back; with less than 1 ms lost by truncating the stamp, the
      // age stays below 1.5 s and an answer is due.
      for (std::uint32_t back = 0; back < 1500; back += 7) {
        const auto stamp = static_cast<std::uint32_t>(now * 1000) - back;
        // Early on, the stamp goes below 0 and wraps; the signed cast turns 4294967294 back into
        // -2 ms.
        const auto expected = walkFromNewest(timeline, static_cast<std::int32_t>(stamp) / 1000.0);
        ASSERT_EQ(timeline.point(stamp, now), expected) << "record " << i << ", " << back << " ms back";
      }
    }
  }
}

TEST(PointerTimelineTests, reset_forgetsEverything) {
  PointerTimeline timeline;
  timeline.sample(1000, 5);
  timeline.record({1, 1}, 5);
  timeline.reset();
  EXPECT_FALSE(timeline.lastStamp().has_value());
  EXPECT_FALSE(timeline.offset().has_value());
  EXPECT_EQ(timeline.watchTime(), 0);
  EXPECT_EQ(timeline.historyCount(), 0u);
  // Returns 0 as a first sample does; a stamp of 1000 left over from before the reset would give
  // 2.
  EXPECT_EQ(timeline.sample(3000, 9), 0);
  EXPECT_DOUBLE_EQ(timeline.watchTime(), 3);
}

}  // namespace
}  // namespace tavrin
