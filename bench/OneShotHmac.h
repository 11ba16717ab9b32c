#pragma once

// The yardstick our per-packet costs are held against: OpenSSL's one-shot
// HMAC-SHA256 over an 18-byte packet body, keyed afresh every call.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdint>

namespace tavrin::bench {

inline void oneShotOpenSslHmac18Bytes(benchmark::State& state) {
  std::array<std::uint8_t, 32> key{};
  key.fill(0x42);
  std::array<std::uint8_t, 18> body{};
  body.fill(0x24);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), body.data(), body.size(), mac, &length));
    benchmark::ClobberMemory();
  }
}

}  // namespace tavrin::bench
