#include "pointerservice/LogBudget.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

TEST(LogBudgetTests, take_allowsSoManyLinesPerWindowAndCountsTheRest) {
  LogBudget budget(2, 10s);
  const LogBudget::Clock::time_point start{100s};
  struct Step {
    LogBudget::Clock::duration at;
    bool taken;
    std::size_t skipped;  // said by a line taken
  };
  const std::vector<Step> steps{
      {0s, true, 0},  {1s, true, 0},  {2s, false, 0}, {9s, false, 0},
      {10s, true, 2},  // a new window: the two left out are told
      {11s, true, 0}, {12s, false, 0}, {30s, true, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(step.at).count());
    EXPECT_EQ(budget.take(start + step.at), step.taken);
    if (step.taken) {
      EXPECT_EQ(budget.skipped(), step.skipped);
    }
  }
}

}  // namespace
}  // namespace tavrin
