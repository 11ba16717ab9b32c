#pragma once

// Threads that keep cores busy while a latency is measured: a user
// compiling beside the receiver. Each spins at normal priority until the
// object goes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tavrin::bench {

class BusyCores {
 public:
  explicit BusyCores(std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        double x = 1;
        while (spinning_.load(std::memory_order_relaxed)) {
          x = x * 1.0000001 + 1e-9;
          benchmark::DoNotOptimize(x);
        }
      });
    }
  }
  ~BusyCores() {
    spinning_ = false;
    for (auto& thread : threads_) thread.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> spinning_{true};
  std::vector<std::thread> threads_;
};

}  // namespace tavrin::bench
