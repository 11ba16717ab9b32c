#pragma once

#include "protocol/Bytes.h"

#include <array>
#include <cstdint>

namespace tavrin {

// A 256-bit key. Every copy wipes its bytes when destroyed.
class SymmetricKey {
 public:
  static constexpr std::size_t length = 32;
  using Storage = std::array<std::uint8_t, length>;

  SymmetricKey() = default;
  explicit SymmetricKey(const Storage& bytes) : bytes_(bytes) {}
  SymmetricKey(const SymmetricKey&) = default;
  SymmetricKey& operator=(const SymmetricKey&) = default;
  ~SymmetricKey();

  ByteView bytes() const { return bytes_; }

  // Compared without early exit, like every comparison of secrets here.
  friend bool operator==(const SymmetricKey& lhs, const SymmetricKey& rhs);

 private:
  Storage bytes_{};
};

}  // namespace tavrin
