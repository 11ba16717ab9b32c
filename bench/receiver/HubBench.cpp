// handleCommands per packet for batches of 1, 8 and 32 sealed moves, with a
// poster that only queues, beside a one-shot OpenSSL HMAC over 18 bytes.
#include "ArmedHub.h"

#include <QCoreApplication>

#include "OneShotHmac.h"
#include "Sha256Floor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using bench::ArmedHub;
using bench::watch;

// Sealing is done by refill() with the clock paused, so it stays out of the measured time. Each
// sealed batch is handed over once, in the order it was sealed; with 32 moves a batch, one refill
// lasts for 4096 * 32 = 131072 packets.
void BM_HandleCommands(benchmark::State& state) {
  const auto batchSize = static_cast<std::size_t>(state.range(0));
  ArmedHub armed;
  constexpr std::size_t poolBatches = 4096;
  std::vector<std::vector<Bytes>> pool;
  // Starting at the end of the still empty pool makes the first iteration fill it.
  std::size_t next = poolBatches;
  auto refill = [&] {
    // The session is renewed and armed before any move is sealed, so the whole pool belongs to the
    // session that will receive it.
    armed.newSession();
    pool.assign(poolBatches, {});
    for (auto& batch : pool) {
      for (std::size_t i = 0; i < batchSize; ++i) batch.push_back(armed.seal(MouseCommand::move));
    }
    next = 0;
  };
  for (auto _ : state) {
    if (next == poolBatches) {
      state.PauseTiming();
      refill();
      state.ResumeTiming();
    }
    // Keep the gate awake: each batch arrives a little later.
    armed.now += std::chrono::milliseconds(1);
    if (!armed.hub().handleCommands(pool[next++], watch, armed.now)) state.SkipWithError("batch refused");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batchSize));
  // An inverted rate is seconds per packet: 1000 iterations of 8 packets in 4 ms give 4 ms / 8000,
  // or 500 ns.
  state.counters["ns_per_packet"] = benchmark::Counter(static_cast<double>(state.iterations() * batchSize),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HandleCommands)->Arg(1)->Arg(8)->Arg(32);

BENCHMARK(bench::oneShotOpenSslHmac18Bytes)->Name("BM_OneShotOpenSslHmac18Bytes");
BENCHMARK(bench::twoSha256Compressions)->Name("BM_TwoSha256Compressions");

}  // namespace
}  // namespace tavrin

// The application object comes first and outlives the run, because the benchmark builds a hub,
// which is a QObject.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
