#pragma once

#include "protocol/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Thin wrappers over OpenSSL 3 libcrypto: SHA-256 (FIPS 180-4), HMAC-SHA256
// (RFC 2104) and HKDF-SHA256 (RFC 5869, through EVP_KDF).
namespace tavrin::crypto {

inline constexpr std::size_t sha256Length = 32;
using Sha256Digest = std::array<std::uint8_t, sha256Length>;

Sha256Digest sha256(ByteView message);

// One-shot HMAC: keys a fresh context every call. For per-packet use keep a
// KeyedHmacSha256 instead.
Sha256Digest hmacSha256(ByteView key, ByteView message);

// Extract then expand; fills `out` (at most 255 * 32 bytes).
void hkdfSha256(ByteView inputKeyMaterial, ByteView salt, ByteView info, std::span<std::uint8_t> out);

// Overwrites secrets so they do not linger in freed memory.
void wipe(std::span<std::uint8_t> secret);

}  // namespace tavrin::crypto
