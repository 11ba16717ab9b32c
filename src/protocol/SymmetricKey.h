#pragma once

#include "protocol/Bytes.h"
#include "protocol/SecretBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin {

// A 256-bit key, kept in locked memory left out of core dumps. Every copy
// has its own slot and wipes it when destroyed.
class SymmetricKey {
 public:
  static constexpr std::size_t length = 32;
  using Storage = std::array<std::uint8_t, length>;

  SymmetricKey() = default;
  // The caller wipes `bytes` afterwards.
  explicit SymmetricKey(const Storage& bytes);

  ByteView bytes() const { return bytes_.bytes(); }

  // Compared without early exit, like every comparison of secrets here.
  friend bool operator==(const SymmetricKey& lhs, const SymmetricKey& rhs);

 private:
  SecretBuffer<length> bytes_;
};

}  // namespace tavrin
