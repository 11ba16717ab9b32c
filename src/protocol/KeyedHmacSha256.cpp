// The low-level SHA-256 API is deprecated in OpenSSL 3 but is the only one
// whose state is a plain struct that can be copied without allocating.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "protocol/KeyedHmacSha256.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace tavrin::crypto {

namespace {

constexpr std::size_t blockSize = SHA256_CBLOCK;

static_assert(sizeof(SHA256_CTX) <= KeyedHmacSha256::stateSize);

// Copies into a real SHA256_CTX instead of casting the byte pointer, which avoids alignment and
// aliasing trouble and leaves the stored state untouched for the next message.
SHA256_CTX load(std::span<const std::uint8_t> bytes) {
  SHA256_CTX context;
  std::memcpy(&context, bytes.data(), sizeof context);
  return context;
}

// Wipes the caller's context once copied, so the context must go through SHA256_Init again before
// it is reused.
void store(SHA256_CTX& context, std::span<std::uint8_t> bytes) {
  std::memcpy(bytes.data(), &context, sizeof context);
  OPENSSL_cleanse(&context, sizeof context);
}

}  // namespace

KeyedHmacSha256::KeyedHmacSha256(ByteView key) {
  std::array<std::uint8_t, blockSize> block{};
  // A key longer than the 64-byte block is replaced by its 32-byte hash; a shorter one keeps the
  // zeros behind it, so 20 key bytes are followed by 44 zeros.
  if (key.size() > blockSize) {
    const auto hashed = sha256(key);
    std::memcpy(block.data(), hashed.data(), hashed.size());
  } else if (!key.empty()) {
    std::memcpy(block.data(), key.data(), key.size());
  }

  std::array<std::uint8_t, blockSize> pad{};
  SHA256_CTX context;
  for (std::size_t i = 0; i < blockSize; ++i) {
    pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x36);
  }
  SHA256_Init(&context);
  SHA256_Update(&context, pad.data(), pad.size());
  store(context, states_.bytes().first<stateSize>());

  for (std::size_t i = 0; i < blockSize; ++i) {
    pad[i] = static_cast<std::uint8_t>(block[i] ^ 0x5c);
  }
  SHA256_Init(&context);
  SHA256_Update(&context, pad.data(), pad.size());
  store(context, states_.bytes().last<stateSize>());

  wipe(block);
  wipe(pad);
}

// Resumes the inner hash just after its pad block, then feeds the 32-byte result to the outer hash
// resumed the same way.
Sha256Digest KeyedHmacSha256::mac(ByteView message) const {
  Sha256Digest innerDigest{};
  SHA256_CTX context = load(states_.bytes().first<stateSize>());
  SHA256_Update(&context, message.data(), message.size());
  SHA256_Final(innerDigest.data(), &context);

  Sha256Digest result{};
  context = load(states_.bytes().last<stateSize>());
  SHA256_Update(&context, innerDigest.data(), innerDigest.size());
  SHA256_Final(result.data(), &context);
  // This context was loaded from a state that stands for the key, so it must not stay on the
  // stack.
  OPENSSL_cleanse(&context, sizeof context);
  return result;
}

}  // namespace tavrin::crypto
