// The poster against a real X server (run by run-pointer-benchmarks.sh,
// which starts its own Xvfb and sets DISPLAY):
//  - move latency: post(move) until the server reports the pointer motion
//    to another client (XInput2 raw motion), interleaved with a bare XTest
//    motion + flush from this program, the floor any poster sits on;
//  - tick period jitter at 120 Hz while a busy thread holds the other core;
//  - CPU of a process holding an idle poster, beside the same queue with
//    its 120 Hz timer left running.
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/PointerPoster.h"
#include "output/SerialQueue.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11PointerPlatform.h"
#include "pointer/Tick.h"

#include "BusyCores.h"
#include "output/XMotionProbe.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using bench::BusyCores;
using bench::displayName;
using bench::iterations;
using bench::nanosecondsNow;
using bench::percentile;
using bench::RawMotionListener;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 0: leave the thread as it is; 1: the fallback, a raised nice level set
// directly; 2: ask RealtimeKit, as the receiver does.
ThreadScheduling raiseScheduling(pid_t tid, std::int64_t mode) {
  if (mode == 1) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), RealtimeKitScheduler::wantedNice) == 0) {
      return {ThreadScheduling::Kind::raisedNice, RealtimeKitScheduler::wantedNice, "own"};
    }
    return {ThreadScheduling::Kind::normal, 0, "nice refused"};
  }
  if (mode == 2) {
    // QtDBus wants an application object; made once, on this (the main) thread.
    static int argc = 1;
    static char name[] = "pointer_output_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    RealtimeKitScheduler scheduler(QDBusConnection::systemBus());
    std::optional<ThreadScheduling> granted;
    scheduler.raise(tid, [&](const ThreadScheduling& answer) { granted = answer; });
    test::runEventLoopUntil([&] { return granted.has_value(); }, 5s);
    return granted.value_or(ThreadScheduling{ThreadScheduling::Kind::normal, 0, "rtkit: no answer"});
  }
  return {};
}

// post(move) beside a bare XTest motion, alternately, so both meet the
// same conditions. Each iteration measures one of each, and a third: the
// poster's X requests made inline.
void BM_MoveLatency(benchmark::State& state) {
  RawMotionListener listener(displayName());
  X11Connection bare(displayName());
  if (!listener.ready() || bare.broken()) {
    state.SkipWithError("needs an X display with XInput2 (DISPLAY)");
    return;
  }
  CoreGraphicsMouseEventPoster poster([] { return std::make_unique<X11PointerPlatform>(displayName()); });
  // As the receiver runs it (sched:2, when rtkit grants) or left as it is.
  state.SetLabel(raiseScheduling(poster.threadId(), state.range(0)).reportLine());
  // Start in the middle of the screen, away from every edge.
  const auto* screen = bare.screen();
  const auto centreX = static_cast<std::int16_t>(screen->width_in_pixels / 2);
  const auto centreY = static_cast<std::int16_t>(screen->height_in_pixels / 2);
  xcb_test_fake_input(bare.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, bare.root(), centreX, centreY, 0);
  bare.roundTrip();
  std::this_thread::sleep_for(50ms);

  std::vector<double> ours;
  std::vector<double> floor;
  std::vector<double> inlined;
  ours.reserve(state.max_iterations);
  floor.reserve(state.max_iterations);
  inlined.reserve(state.max_iterations);
  std::int16_t step = 1;
  int lost = 0;
  const auto before = listener.count();
  for (auto _ : state) {
    step = static_cast<std::int16_t>(-step);  // back and forth: every move changes the position

    auto seen = listener.count();
    auto start = nanosecondsNow();
    poster.post(action::Move{step, 0});
    auto arrived = listener.arrivalAfter(seen);
    if (arrived == 0) ++lost;
    const double posted = (arrived - start) / 1e3;

    seen = listener.count();
    start = nanosecondsNow();
    xcb_test_fake_input(bare.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, bare.root(), centreX,
                        static_cast<std::int16_t>(centreY + (step > 0 ? 1 : 0)), 0);
    xcb_flush(bare.get());
    arrived = listener.arrivalAfter(seen);
    if (arrived == 0) ++lost;
    const double direct = (arrived - start) / 1e3;

    // The poster's own X work (read the pointer, then move it) done here,
    // without the hop to its queue: tells the round trip from the hop.
    seen = listener.count();
    start = nanosecondsNow();
    auto where = x11Reply(xcb_query_pointer_reply(bare.get(), xcb_query_pointer(bare.get(), bare.root()), nullptr));
    xcb_test_fake_input(bare.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, bare.root(),
                        static_cast<std::int16_t>(where ? where->root_x + 1 : centreX), centreY, 0);
    xcb_flush(bare.get());
    arrived = listener.arrivalAfter(seen);
    if (arrived == 0) ++lost;
    inlined.push_back((arrived - start) / 1e3);
    // And back, unmeasured, so the position stays put.
    xcb_test_fake_input(bare.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, bare.root(), centreX, centreY, 0);
    xcb_flush(bare.get());
    listener.arrivalAfter(seen + 1);

    ours.push_back(posted);
    floor.push_back(direct);
    state.SetIterationTime(posted / 1e6);
  }
  state.counters["ours_p50_us"] = percentile(ours, 0.5);
  state.counters["ours_p99_us"] = percentile(ours, 0.99);
  state.counters["bare_p50_us"] = percentile(floor, 0.5);
  state.counters["bare_p99_us"] = percentile(floor, 0.99);
  state.counters["inline_p50_us"] = percentile(inlined, 0.5);
  state.counters["inline_p99_us"] = percentile(inlined, 0.99);
  state.counters["p50_ratio"] = percentile(ours, 0.5) / percentile(floor, 0.5);
  state.counters["p99_ratio"] = percentile(ours, 0.99) / percentile(floor, 0.99);
  state.counters["target_met"] =
      percentile(ours, 0.99) <= 1.5 * percentile(floor, 0.99) && percentile(ours, 0.5) <= 1.3 * percentile(floor, 0.5)
          ? 1
          : 0;
  const auto reads = poster.diagnostics().cursorReads;
  state.counters["cursor_queried"] = double(reads.queried);
  state.counters["cursor_tracked"] = double(reads.tracked);
  state.counters["lost"] = lost;
  // 1 when every motion was reported once, as the pairing above assumes.
  std::this_thread::sleep_for(50ms);
  state.counters["events_per_move"] = double(listener.count() - before) / double(4 * state.iterations());
}
BENCHMARK(BM_MoveLatency)->ArgName("sched")->Arg(2)->Arg(0)->Iterations(iterations(2000))->UseManualTime()->Unit(benchmark::kMicrosecond);

// The queue's 120 Hz timer while threads keep `busy` cores busy, with the
// queue's thread as the receiver would get it: 0 normal, 1 a raised nice
// level (the fallback), 2 real-time from RealtimeKit on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS; run-all.sh starts rtkit-daemon and polkitd).
// How far each period strays from 1/120 s, and how late each tick is
// against its absolute deadline.
void BM_TickJitter(benchmark::State& state) {
  const std::size_t tickCount = static_cast<std::size_t>(iterations(1200));  // 10 s
  constexpr double period = 1e9 / 120;
  const auto busyCores = state.range(0);
  const auto scheduling = state.range(1);
  std::vector<std::int64_t> ticks;
  ticks.reserve(tickCount + 1);
  std::atomic<bool> done{false};
  std::optional<BusyCores> busy(std::in_place, busyCores);
  std::vector<double> deviations;
  std::vector<double> lateness;
  ThreadScheduling got;
  for (auto _ : state) {
    ticks.clear();
    done = false;
    {
      SerialQueue queue(
          [&] {
            if (ticks.size() <= tickCount) ticks.push_back(nanosecondsNow());
            if (ticks.size() > tickCount && !done) {
              done = true;
              done.notify_all();
            }
          },
          tickPeriod);
      queue.sync([] {});
      got = raiseScheduling(queue.threadId(), scheduling);
      queue.async([&] { queue.setTicking(true); });
      done.wait(false);
    }
    deviations.clear();
    lateness.clear();
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      deviations.push_back(std::abs(double(ticks[i] - ticks[i - 1]) - period) / 1e3);
      lateness.push_back(std::fmod(double(ticks[i] - ticks[0]), period) / 1e3);
    }
    state.SetIterationTime(double(ticks.back() - ticks.front()) / 1e9);
  }
  busy.reset();
  state.SetLabel(got.reportLine());
  state.counters["granted"] = double(got.kind == ThreadScheduling::Kind::realtime ? 2
                                     : got.kind == ThreadScheduling::Kind::raisedNice ? 1
                                                                                       : 0);
  state.counters["dev_p50_us"] = percentile(deviations, 0.5);
  state.counters["dev_p99_us"] = percentile(deviations, 0.99);
  state.counters["dev_max_us"] = percentile(deviations, 1.0);
  state.counters["late_p99_us"] = percentile(lateness, 0.99);
}
BENCHMARK(BM_TickJitter)
    ->ArgNames({"busy", "sched"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// utime + stime of this process from /proc/self/stat, in seconds (clock
// ticks, usually 10 ms).
double procStatCpuSeconds() {
  std::ifstream file("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  // Fields 14 and 15 of the file; the first after ")" is field 3.
  const double ticks = std::stod(values.at(11)) + std::stod(values.at(12));
  return ticks / double(::sysconf(_SC_CLK_TCK));
}

double processCpuSeconds() {
  timespec time{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return double(time.tv_sec) + time.tv_nsec / 1e9;
}

double idleSeconds() {
  const char* value = std::getenv("TAVRIN_IDLE_SECONDS");
  return value != nullptr ? std::max(1.0, std::atof(value)) : 60.0;
}

void reportIdleCpu(benchmark::State& state, double procStat, double precise, double seconds) {
  state.counters["cpu_pct_procstat"] = 100 * procStat / seconds;
  state.counters["cpu_pct_precise"] = 100 * precise / seconds;
  state.counters["seconds"] = seconds;
  state.SetIterationTime(seconds);
}

// Only this process's CPU counts; the main thread sleeps throughout.
template <class Hold>
void measureIdle(benchmark::State& state, Hold hold) {
  const double seconds = idleSeconds();
  for (auto _ : state) {
    const double statBefore = procStatCpuSeconds();
    const double preciseBefore = processCpuSeconds();
    hold(seconds);
    reportIdleCpu(state, procStatCpuSeconds() - statBefore, processCpuSeconds() - preciseBefore, seconds);
  }
}

void BM_IdleCpuPoster(benchmark::State& state) {
  CoreGraphicsMouseEventPoster poster([] { return std::make_unique<X11PointerPlatform>(displayName()); });
  // Once busy, then idle again: the timer must have gone back to sleep.
  poster.post(action::Aim{0, 0, 1000});
  std::this_thread::sleep_for(500ms);
  bool ticking = true;
  poster.inspect([&](const PointerPoster& idle) { ticking = idle.wantsTicks(); });
  if (ticking) {
    state.SkipWithError("the poster did not become idle");
    return;
  }
  measureIdle(state, [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
  state.counters["target_met"] = state.counters["cpu_pct_procstat"] <= 0.05 ? 1 : 0;
}
BENCHMARK(BM_IdleCpuPoster)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same idle poster state, ticked at 120 Hz all the time, as a timer
// that never sleeps would.
void BM_IdleCpuTimerLeftRunning(benchmark::State& state) {
  std::unique_ptr<X11PointerPlatform> platform;
  std::unique_ptr<PointerPoster> poster;
  SerialQueue queue([&] { poster->tick(); }, tickPeriod);
  queue.sync([&] {
    platform = std::make_unique<X11PointerPlatform>(displayName());
    poster = std::make_unique<PointerPoster>(*platform, systemUptime);
    queue.setTicking(true);
  });
  measureIdle(state, [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); });
  queue.sync([&] {
    queue.setTicking(false);
    poster.reset();
    platform.reset();
  });
}
BENCHMARK(BM_IdleCpuTimerLeftRunning)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tavrin
