#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tavrin::SecureRandom {

// Fills from the system's cryptographically secure generator. Throws
// std::runtime_error only if the generator itself is unusable.
void fill(std::span<std::uint8_t> out);

template <std::size_t N>
std::array<std::uint8_t, N> bytes() {
  std::array<std::uint8_t, N> result{};
  fill(result);
  return result;
}

std::uint32_t uniformUInt32();

// Uniform in [0, bound) by rejection: draws that fall in the incomplete
// last block of 2^32 are thrown away, so no value is favoured.
std::uint32_t uniformBelow(std::uint32_t bound);
std::uint32_t uniformBelow(std::uint32_t bound, const std::function<std::uint32_t()>& draw);

// Uniform over 1 ... 2^32 - 1.
std::uint32_t nonZeroUInt32();
std::uint32_t nonZeroUInt32(const std::function<std::uint32_t()>& draw);

// Six ASCII digits, 000000 to 999999, each code equally likely.
std::string sixDigitCode();

}  // namespace tavrin::SecureRandom
