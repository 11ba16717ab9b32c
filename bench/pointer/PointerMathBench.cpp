// The pointer math on the poster's 120 Hz path: one filter step, one
// history append at a full 1.5 s history, a rewind look-up (beside a plain
// scan from the newest end, the bar it must clear), and the display bound
// with 1 and 32 displays, inside and outside. That none of them allocates
// is shown by tests/output/PointerMathAllocationTests.cpp.
#include "pointer/AimFilter.h"
#include "pointer/DisplayBoundsLimiter.h"
#include "pointer/PointerTimeline.h"
#include "pointer/Tick.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrin {
namespace {


void BM_AimFilterStep(benchmark::State& state) {
  AimFilter filter;
  double x = 0;
  filter.step(x, 0);
  for (auto _ : state) {
    x += 0.37;
    if (x > 1000) x = -1000;
    benchmark::DoNotOptimize(filter.step(x, tickInterval));
  }
}
BENCHMARK(BM_AimFilterStep);

// A timeline as the poster keeps it after a few seconds of aiming: one
// sample fixing the clocks, and a full history recorded at 120 Hz.
PointerTimeline fullTimeline(double& now) {
  PointerTimeline timeline;
  timeline.sample(0, 0);
  for (int i = 0; i < 600; ++i) timeline.record({i * 0.5, i * 0.25}, now += tickInterval);
  return timeline;
}

void BM_PointerTimelineRecordFull(benchmark::State& state) {
  double now = 0;
  PointerTimeline timeline = fullTimeline(now);
  for (auto _ : state) {
    now += tickInterval;
    timeline.record({now, now}, now);
  }
  state.counters["entries"] = static_cast<double>(timeline.historyCount());
}
BENCHMARK(BM_PointerTimelineRecordFull);

// Argument: how far back the look-up reaches, in milliseconds.
void BM_PointerTimelinePointAt(benchmark::State& state) {
  double now = 0;
  const PointerTimeline timeline = fullTimeline(now);
  const auto stamp = static_cast<std::uint32_t>(now * 1000) - static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(timeline.point(stamp, now));
  }
}
BENCHMARK(BM_PointerTimelinePointAt)->Arg(10)->Arg(40)->Arg(100)->Arg(300)->Arg(750)->Arg(1450);

// The bar: the same look-up written as a plain walk of the history from
// the newest entry, kept out of line like the real one.
[[gnu::noinline]] std::optional<Point> scanFromNewest(const std::vector<PointerTimeline::Entry>& history,
                                                      const PointerTimeline& clocks, std::uint32_t stamp,
                                                      double now) {
  const auto ahead = static_cast<std::int32_t>(stamp - *clocks.lastStamp());
  const double local = ahead / 1000.0 + clocks.watchTime() + *clocks.offset();
  const double age = now - local;
  if (age < -0.05 || !(age < 1.5) || history.empty()) {
    return std::nullopt;
  }
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->time <= local) {
      return it->point;
    }
  }
  return history.front().point;
}

void BM_HistoryScanFromNewest(benchmark::State& state) {
  double now = 0;
  const PointerTimeline timeline = fullTimeline(now);
  std::vector<PointerTimeline::Entry> history;
  for (std::size_t i = 0; i < timeline.historyCount(); ++i) history.push_back(timeline.historyEntry(i));
  const auto stamp = static_cast<std::uint32_t>(now * 1000) - static_cast<std::uint32_t>(state.range(0));
  if (scanFromNewest(history, timeline, stamp, now) != timeline.point(stamp, now)) {
    state.SkipWithError("the scan disagrees with the timeline");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(scanFromNewest(history, timeline, stamp, now));
  }
}
BENCHMARK(BM_HistoryScanFromNewest)->Arg(10)->Arg(40)->Arg(100)->Arg(300)->Arg(750)->Arg(1450);

// A row of displays 100 points apart; arguments: display count, and
// whether the point lies inside (the last display: the longest walk) or
// outside all of them.
void BM_DisplayBoundsLimiterTarget(benchmark::State& state) {
  std::vector<Rect> displays;
  for (int i = 0; i < state.range(0); ++i) displays.push_back({i * 1100.0, 0, 1000, 800});
  const bool inside = state.range(1) != 0;
  const Point current = inside ? Point{displays.back().x + 500, 400} : Point{-300, 2000};
  for (auto _ : state) {
    benchmark::DoNotOptimize(DisplayBoundsLimiter::target(current, {0.5, -0.5}, displays));
  }
}
BENCHMARK(BM_DisplayBoundsLimiterTarget)->ArgNames({"displays", "inside"})->ArgsProduct({{1, 32}, {1, 0}});

}  // namespace
}  // namespace tavrin
