#pragma once

// The floor under any HMAC-SHA256 of a message that fits one block: the
// inner and the outer hash each cost one SHA-256 block compression once the
// keyed states are precomputed. Two compressions from copied states, and
// nothing else. The low-level SHA-256 calls are deprecated in OpenSSL 3
// but are the only way to run one compression alone.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>

namespace tavrin::bench {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline void twoSha256Compressions(benchmark::State& state) {
  std::array<std::uint8_t, SHA256_CBLOCK> pad{};
  pad.fill(0x36);
  SHA256_CTX inner;
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad.data(), pad.size());
  pad.fill(0x5c);
  SHA256_CTX outer;
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad.data(), pad.size());
  std::array<std::uint8_t, SHA256_CBLOCK> block{};
  block.fill(0x24);
  for (auto _ : state) {
    SHA256_CTX first = inner;
    SHA256_Transform(&first, block.data());
    SHA256_CTX second = outer;
    // The outer block carries the inner digest.
    block[0] = static_cast<std::uint8_t>(first.h[0]);
    SHA256_Transform(&second, block.data());
    benchmark::DoNotOptimize(second.h[0]);
  }
}
#pragma GCC diagnostic pop

}  // namespace tavrin::bench
