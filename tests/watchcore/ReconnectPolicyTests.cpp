/*
 * Checks the reconnect backoff, where each call returns the current delay and advances the attempt
 * count.
 */
#include "watchcore/ReconnectPolicy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tavrin {
namespace {

TEST(ReconnectPolicyTests, nextDelay_doublesUpToEightSeconds) {
  ReconnectPolicy policy;
  std::vector<double> delays;
  for (int i = 0; i < 6; ++i) delays.push_back(policy.nextDelay());
  EXPECT_EQ(delays, (std::vector<double>{1, 2, 4, 8, 8, 8}));
  EXPECT_EQ(policy.attempt, 6);
  EXPECT_EQ(ReconnectPolicy::maximumDelay, 8.0);
}

TEST(ReconnectPolicyTests, reset_startsAgainAtOneSecond) {
  ReconnectPolicy policy;
  policy.nextDelay();
  policy.nextDelay();
  // Without this the third delay would be 4.
  policy.reset();
  EXPECT_EQ(policy.attempt, 0);
  EXPECT_EQ(policy.nextDelay(), 1);
}

TEST(ReconnectPolicyTests, manyAttempts_stayAtTheMaximum) {
  // 2^5000 does not fit in a double, so the cap has to hold without relying on that power.
  ReconnectPolicy policy{5000};
  EXPECT_EQ(policy.nextDelay(), 8);
  policy.attempt = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(policy.nextDelay(), 8);
  // The count saturates, since incrementing the largest signed value is undefined behaviour.
  EXPECT_EQ(policy.attempt, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace tavrin
