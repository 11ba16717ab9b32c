#pragma once

#include "protocol/Bytes.h"
#include "protocol/Crypto.h"

#include <array>
#include <cstddef>

namespace tavrin::crypto {

// HMAC-SHA256 keyed once: the inner and outer hash states after the padded
// key are kept, and each message starts from copies of them. No allocation
// and no re-keying per message, and `mac` is const, so one key may be used
// from any thread.
class KeyedHmacSha256 {
 public:
  explicit KeyedHmacSha256(ByteView key);
  KeyedHmacSha256(const KeyedHmacSha256&) = default;
  KeyedHmacSha256& operator=(const KeyedHmacSha256&) = default;
  ~KeyedHmacSha256();

  Sha256Digest mac(ByteView message) const;

  // Room for OpenSSL's SHA256_CTX, which the source file checks.
  static constexpr std::size_t stateSize = 112;

 private:
  struct alignas(8) State {
    std::array<std::uint8_t, stateSize> bytes{};
  };
  State inner_;
  State outer_;
};

}  // namespace tavrin::crypto
