/*
 * Tests the lockout record by itself, without a controller or a settings file. Records are built
 * in two ways: by registering failures, where count and flag move together, and by parsing JSON,
 * which also reaches pairs that counting up from an empty record does not, such as 2 failures and
 * locked.
 */
#include "pairing/PairingLockout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tavrin {
namespace {

PairingLockout afterFailures(int count) {
  PairingLockout lockout;
  for (int i = 0; i < count; ++i) lockout.registerFailure();
  return lockout;
}

TEST(PairingLockoutTests, registerFailure_locksAtTheFifth) {
  // Goes past the fifth to show that the count runs on after the lock and the lock stays.
  for (int count = 0; count <= 7; ++count) {
    const auto lockout = afterFailures(count);
    EXPECT_EQ(lockout.failedAttempts(), count);
    EXPECT_EQ(lockout.isLocked(), count >= 5) << count;
  }
}

TEST(PairingLockoutTests, reset_returnsToTheEmptyRecord) {
  auto lockout = afterFailures(6);
  lockout.reset();
  EXPECT_EQ(lockout, PairingLockout());
  EXPECT_EQ(lockout.failedAttempts(), 0);
  EXPECT_FALSE(lockout.isLocked());
}

TEST(PairingLockoutTests, toJson_isCompactWithExactlyTheTwoMembers) {
  EXPECT_EQ(PairingLockout().toJson(), R"({"failedAttempts":0,"isLocked":false})");
  EXPECT_EQ(afterFailures(5).toJson(), R"({"failedAttempts":5,"isLocked":true})");
}

TEST(PairingLockoutTests, fromJson_roundTrips) {
  // Takes counts on both sides of the lock: 4 is the last open one, 5 the first locked, and 9 lies
  // well beyond.
  for (int count : {0, 1, 4, 5, 9}) {
    const auto lockout = afterFailures(count);
    EXPECT_EQ(PairingLockout::fromJson(lockout.toJson()), lockout) << count;
  }
}

TEST(PairingLockoutTests, fromJson_takesTheStoredValuesAsTheyAre) {
  struct Case {
    const char* json;
    std::int64_t failedAttempts;
    bool isLocked;
  };
  // Count and flag are taken apart from each other, so 7 stays unlocked. 9007199254740993 is 2^53
  // + 1, which a double cannot hold: a parser going through double would give a neighbouring
  // number. 1e1 is a whole number and gives 10.
  const Case cases[] = {
      {R"({"isLocked":true,"failedAttempts":2})", 2, true},
      {R"({"failedAttempts":7,"isLocked":false})", 7, false},
      {R"({"failedAttempts":-3,"isLocked":false})", -3, false},
      {R"({"failedAttempts":9007199254740993,"isLocked":true})", 9007199254740993, true},
      {R"({"failedAttempts":1e1,"isLocked":false})", 10, false},
      {R"( { "failedAttempts" : 3 , "isLocked" : false , "other" : [1] } )", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto lockout = PairingLockout::fromJson(c.json);
    ASSERT_TRUE(lockout.has_value());
    EXPECT_EQ(lockout->failedAttempts(), c.failedAttempts);
    EXPECT_EQ(lockout->isLocked(), c.isLocked);
  }
}

TEST(PairingLockoutTests, fromJson_refusesAnythingElse) {
  // Both members are needed, with a whole number and a real boolean: neither 1 for true nor true
  // for 1 will do. 9223372036854775808 is one more than a signed 64-bit count can hold.
  for (const char* json : {
           "",
           "not json",
           "[]",
           "null",
           R"({"failedAttempts":1})",
           R"({"isLocked":true})",
           R"({"failedAttempts":"1","isLocked":false})",
           R"({"failedAttempts":1.5,"isLocked":false})",
           R"({"failedAttempts":1,"isLocked":"true"})",
           R"({"failedAttempts":1,"isLocked":1})",
           R"({"failedAttempts":true,"isLocked":false})",
           R"({"failedAttempts":1e30,"isLocked":false})",
           R"({"failedAttempts":9223372036854775808,"isLocked":false})",
           R"({"failedAttempts":1,"isLocked":false} trailing)",
           R"({"failedAttempts":1,"isLocked":false)",
       }) {
    EXPECT_FALSE(PairingLockout::fromJson(json).has_value()) << json;
  }
}

TEST(PairingLockoutTests, registerFailure_atTheLargestCount_staysThere) {
  // Starts at the largest count but unlocked, which parsing allows. One more would overflow, so
  // the count stays where it is while the failure still sets the lock.
  auto lockout = PairingLockout::fromJson(R"({"failedAttempts":9223372036854775807,"isLocked":false})");
  ASSERT_TRUE(lockout.has_value());
  lockout->registerFailure();
  EXPECT_EQ(lockout->failedAttempts(), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(lockout->isLocked());
}

}  // namespace
}  // namespace tavrin
