#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace tavrin::littleEndian {

// The one pair of helpers for every multi-byte integer on the wire or in
// storage. Signed values travel as two's complement.
template <std::integral T>
constexpr void write(std::span<std::uint8_t> out, T value) {
  using Unsigned = std::make_unsigned_t<T>;
  auto bits = static_cast<Unsigned>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

template <std::integral T>
constexpr T read(std::span<const std::uint8_t> in) {
  using Unsigned = std::make_unsigned_t<T>;
  Unsigned bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bits = static_cast<Unsigned>(bits | static_cast<Unsigned>(static_cast<Unsigned>(in[i]) << (8 * i)));
  }
  return static_cast<T>(bits);
}

}  // namespace tavrin::littleEndian
