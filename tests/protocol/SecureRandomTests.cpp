#include "protocol/SecureRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>

namespace tavrin {
namespace {

std::function<std::uint32_t()> scripted(std::deque<std::uint32_t> values) {
  return [values]() mutable {
    const auto value = values.front();
    values.pop_front();
    return value;
  };
}

TEST(SecureRandomTests, uniformBelow_rejectsDrawsInTheIncompleteBlock) {
  // 2^32 mod 1'000'000 = 967'296: draws below it would favour small codes.
  EXPECT_EQ(SecureRandom::uniformBelow(1'000'000, scripted({0, 967'295, 967'296})), 967'296u);
  EXPECT_EQ(SecureRandom::uniformBelow(1'000'000, scripted({5, 1'000'042})), 42u);
  EXPECT_EQ(SecureRandom::uniformBelow(1'000'000, scripted({0xffffffffu})), 0xffffffffu % 1'000'000);
  // A power of two divides 2^32: nothing is rejected.
  EXPECT_EQ(SecureRandom::uniformBelow(16, scripted({0})), 0u);
}

TEST(SecureRandomTests, nonZeroUInt32_redrawsZero) {
  EXPECT_EQ(SecureRandom::nonZeroUInt32(scripted({0, 0, 9})), 9u);
  EXPECT_EQ(SecureRandom::nonZeroUInt32(scripted({0xffffffffu})), 0xffffffffu);
}

TEST(SecureRandomTests, sixDigitCode_isSixAsciiDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string code = SecureRandom::sixDigitCode();
    ASSERT_EQ(code.size(), 6u);
    for (const char c : code) ASSERT_TRUE(c >= '0' && c <= '9') << code;
    seen.insert(code);
  }
  // 200 draws from a million codes: a repeat is possible, many are not.
  EXPECT_GT(seen.size(), 190u);
}

TEST(SecureRandomTests, bytes_differBetweenDraws) {
  EXPECT_NE(SecureRandom::bytes<16>(), SecureRandom::bytes<16>());
}

}  // namespace
}  // namespace tavrin
