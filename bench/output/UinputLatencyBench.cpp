// Runs inside the system test's virtual machine (uinput needs its kernel):
// a relative move posted through the event poster, from post() until the
// event can be read from our device's evdev node, against the same event
// written straight to a second uinput device and read back from its node.
// A third figure writes that event from a queue thread of the poster's
// kind: the hop between threads alone, without the poster's own work.
#include "LatencyStats.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/SerialQueue.h"
#include "platform/uinput/UinputBackend.h"
#include "system/EvdevNode.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ratio>
#include <span>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using bench::percentile;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* bareName = "Tavrin bench bare pointer";

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Waits for the frame's first event; false when none came.
bool seen(test::EvdevNode& node) {
  const auto event = node.next(2000ms);
  node.drain();
  return event.has_value();
}

void BM_UinputMoveToEvdev(benchmark::State& state) {
  CoreGraphicsMouseEventPoster poster(uinputPlatformFactory({{0, 0, 1280, 800}}));
  UinputDevice bare(UinputDevice::create("/dev/uinput", UinputDevice::Kind::relative, {}, bareName));
  const auto oursPath = test::findEvdevNode(UinputDevice::relativeName, 5000ms);
  const auto barePath = test::findEvdevNode(bareName, 5000ms);
  if (!bare.open() || !oursPath || !barePath) {
    state.SkipWithError("no uinput devices (needs /dev/uinput)");
    return;
  }
  test::EvdevNode ours(*oursPath);
  test::EvdevNode floor(*barePath);
  std::vector<double> oursUs;
  std::vector<double> bareUs;
  std::vector<double> hopUs;
  SerialQueue queue([] {}, std::chrono::milliseconds(8));
  int lost = 0;
  std::int16_t direction = 1;
  for (auto _ : state) {
    direction = static_cast<std::int16_t>(-direction);
    auto start = Clock::now();
    poster.post(action::Move{direction, 0});
    lost += seen(ours) ? 0 : 1;
    oursUs.push_back(microsecondsSince(start));
    const input_event move = inputEvent(EV_REL, REL_X, direction);
    start = Clock::now();
    bare.writeFrame({&move, 1});
    lost += seen(floor) ? 0 : 1;
    bareUs.push_back(microsecondsSince(start));
    start = Clock::now();
    queue.async([&bare, move] { bare.writeFrame({&move, 1}); });
    lost += seen(floor) ? 0 : 1;
    hopUs.push_back(microsecondsSince(start));
    state.SetIterationTime(oursUs.back() / 1e6);
  }
  state.counters["ours_p50_us"] = percentile(oursUs, 0.5);
  state.counters["ours_p99_us"] = percentile(oursUs, 0.99);
  state.counters["bare_p50_us"] = percentile(bareUs, 0.5);
  state.counters["bare_p99_us"] = percentile(bareUs, 0.99);
  state.counters["hop_p50_us"] = percentile(hopUs, 0.5);
  state.counters["hop_p99_us"] = percentile(hopUs, 0.99);
  state.counters["p99_ratio"] = percentile(oursUs, 0.99) / percentile(bareUs, 0.99);
  // Ours against the hop alone: what the poster adds beyond the thread change.
  state.counters["p99_vs_hop"] = percentile(oursUs, 0.99) / percentile(hopUs, 0.99);
  state.counters["target_met"] = percentile(oursUs, 0.99) <= 2 * percentile(bareUs, 0.99) && lost == 0 ? 1 : 0;
  state.counters["lost"] = lost;
}

int iterations() {
  const char* value = std::getenv("TAVRIN_BENCH_SHORT");
  return value != nullptr && std::string(value) == "1" ? 50 : 2000;
}

BENCHMARK(BM_UinputMoveToEvdev)->UseManualTime()->Iterations(iterations())->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrin
