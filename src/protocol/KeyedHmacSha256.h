#pragma once

#include "protocol/Bytes.h"
#include "protocol/Crypto.h"
#include "protocol/SecretBuffer.h"

#include <array>
#include <cstddef>

namespace tavrin::crypto {

// HMAC-SHA256 keyed once: the inner and outer hash states after the padded
// key are kept, and each message starts from copies of them. No allocation
// and no re-keying per message, and `mac` is const, so one key may be used
// from any thread. The states stand for the key, so they live in locked
// memory left out of core dumps.
class KeyedHmacSha256 {
 public:
  explicit KeyedHmacSha256(ByteView key);

  Sha256Digest mac(ByteView message) const;

  // Room for OpenSSL's SHA256_CTX, which the source file checks.
  static constexpr std::size_t stateSize = 112;

 private:
  // The inner state, then the outer one.
  SecretBuffer<2 * stateSize> states_;
};

}  // namespace tavrin::crypto
