/*
 * Draws bytes from OpenSSL, or from the kernel when that fails, and builds evenly spread numbers
 * and codes from them. The built-in draws all end in `fill`, which fills the whole span or throws,
 * so a partly random result is never returned. The overloads that take `draw` run the same loops
 * on another source and repeat until it yields an acceptable value.
 */
#include "protocol/SecureRandom.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <string>
#include <stdexcept>

namespace tavrin::SecureRandom {

namespace {

bool fillFromKernel(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The kernel may deliver fewer bytes than asked, so each round asks for the rest; an
    // interrupted call adds nothing and is repeated.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

void fill(std::span<std::uint8_t> out) {
  if (out.empty()) {
    return;
  }
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) {
    return;
  }
  if (!fillFromKernel(out)) {
    throw std::runtime_error("secure random generator unavailable");
  }
}

std::uint32_t uniformUInt32() {
  const auto raw = bytes<4>();
  return static_cast<std::uint32_t>(raw[0]) | static_cast<std::uint32_t>(raw[1]) << 8 |
         static_cast<std::uint32_t>(raw[2]) << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
}

std::uint32_t uniformBelow(std::uint32_t bound, const std::function<std::uint32_t()>& draw) {
  if (bound == 0) {
    throw std::invalid_argument("empty range");
  }
  // 2^32 mod bound, computed without 64-bit arithmetic.
  const std::uint32_t excess = static_cast<std::uint32_t>(0u - bound) % bound;
  for (;;) {
    const std::uint32_t value = draw();
    // For a bound of 1'000'000 the excess is 967'296: lower draws are repeated, and the remaining
    // 4'294'000'000 values give each result exactly 4294 times.
    if (value >= excess) {
      return value % bound;
    }
  }
}

std::uint32_t uniformBelow(std::uint32_t bound) {
  return uniformBelow(bound, uniformUInt32);
}

std::uint32_t nonZeroUInt32(const std::function<std::uint32_t()>& draw) {
  for (;;) {
    if (const std::uint32_t value = draw(); value != 0) {
      return value;
    }
  }
}

std::uint32_t nonZeroUInt32() {
  return nonZeroUInt32(uniformUInt32);
}

std::string sixDigitCode() {
  std::string code = std::to_string(uniformBelow(1'000'000));
  // Restores leading zeros, so 42 becomes 000042. The draw has at most six digits, so the
  // subtraction cannot wrap.
  code.insert(0, 6 - code.size(), '0');
  return code;
}

}  // namespace tavrin::SecureRandom
