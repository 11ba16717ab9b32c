/*
 * Converts between hex text and bytes for tests, accepting both letter cases but writing
 * lowercase, and throws std::invalid_argument on malformed text.
 */
#include "support/Hex.h"

#include <cstdint>
#include <span>
#include <stdexcept>

namespace tavrin::test {

namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("not a hex digit");
}

}  // namespace

Bytes fromHex(std::string_view hex) {
  Bytes bytes;
  // Holds the first digit of a pair, or -1 between pairs. For "3f" it becomes 3, then 3 << 4 | 15
  // gives 63.
  int high = -1;
  for (const char c : hex) {
    if (c == ' ') continue;
    if (high < 0) {
      high = nibble(c);
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | nibble(c)));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

std::string toHex(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

}  // namespace tavrin::test
