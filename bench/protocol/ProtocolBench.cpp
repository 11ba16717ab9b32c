// open() of one sealed 24-byte packet beside a one-shot OpenSSL HMAC over
// the same 18 bytes, and the two gates.
#include "protocol/SequenceGate.h"
#include "protocol/SessionAuthenticator.h"
#include "input/InputSafetyGate.h"

#include "OneShotHmac.h"
#include "Sha256Floor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <new>
#include <optional>
#include <string>

// GCC cannot see that the replaced new and delete below pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations so the benchmarks can show the packet path makes none.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace tavrin {
namespace {

PairingCredential benchCredential() {
  SymmetricKey::Storage key{};
  key.fill(0x5a);
  return PairingCredential{77, SymmetricKey(key)};
}

const Bytes nonce(16, 0x33);

void BM_SessionAuthenticatorOpen(benchmark::State& state) {
  const SessionAuthenticator authenticator(benchCredential(), nonce);
  const Bytes packet =
      *authenticator.seal(MousePacket{MouseCommand::aim, authenticator.sessionID(), 9, -120, 300, 123456});
  const long before = allocations.load();
  for (auto _ : state) {
    auto opened = authenticator.open(packet);
    benchmark::DoNotOptimize(opened);
  }
  state.counters["allocs_per_packet"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SessionAuthenticatorOpen);

// OpenSSL allocates through malloc, so it is not counted in allocs_per_packet.
BENCHMARK(bench::oneShotOpenSslHmac18Bytes)->Name("BM_OneShotOpenSslHmac18Bytes");
BENCHMARK(bench::twoSha256Compressions)->Name("BM_TwoSha256Compressions");

void BM_SequenceGateAccept(benchmark::State& state) {
  SequenceGate gate;
  std::uint32_t counter = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gate.accept(42u, ++counter));
  }
}
BENCHMARK(BM_SequenceGateAccept);

void BM_InputSafetyGateAccept(benchmark::State& state) {
  InputSafetyGate gate;
  ControlTime now = std::chrono::steady_clock::now();
  gate.setConnected(true);
  gate.setAccessibilityGranted(true);
  gate.setArmed(true, now);
  const InputAction move = action::Move{120, -7};
  for (auto _ : state) {
    now += std::chrono::milliseconds(8);
    auto passed = gate.accept(move, now);
    benchmark::DoNotOptimize(passed);
  }
}
BENCHMARK(BM_InputSafetyGateAccept);

}  // namespace
}  // namespace tavrin
