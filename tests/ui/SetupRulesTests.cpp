/*
 * Checks the plain rules behind the setup window: how far the user may go, which page shows, and
 * what the footer and the step rows allow. No window or hub is built; each test passes values in
 * and compares the answer. The flags of Readiness stand in the order Bluetooth, accessibility,
 * session, followed by the number of commands.
 */
#include "ui/SetupRules.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

using namespace SetupRules;

struct StepCase {
  Readiness state;
  int available;
};

// Step 1 needs nothing, step 2 both permissions, step 3 a session as well. A session does not make
// up for a missing permission: {false, true, true} still gives 1.
TEST(SetupRulesTests, availableStep_followsPermissionsThenSession) {
  const StepCase cases[] = {
      {{false, false, false, 0}, 1}, {{false, true, true, 0}, 1}, {{true, false, true, 0}, 1},
      {{true, true, false, 0}, 2},   {{true, true, true, 0}, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(availableStep(c.state), c.available)
        << c.state.bluetoothReady << c.state.accessibilityGranted << c.state.sessionConnected;
  }
}

// Without accessibility the completed flag is passed over and the step decides, so step 2 gives
// pairing.
TEST(SetupRulesTests, page_readyOnlyWhenCompletedAndTrusted_strayStepsShowTryOut) {
  const Readiness trusted{true, true, false, 0};
  const Readiness untrusted{true, false, false, 0};
  EXPECT_EQ(page(true, 2, trusted), Page::ready);
  EXPECT_EQ(page(true, 2, untrusted), Page::pairing);
  EXPECT_EQ(page(false, 0, trusted), Page::welcome);
  EXPECT_EQ(page(false, 1, trusted), Page::permissions);
  EXPECT_EQ(page(false, 3, trusted), Page::tryOut);
  // page() does not clamp: 9 and -3 both end at the last page.
  EXPECT_EQ(page(false, 9, trusted), Page::tryOut);
  EXPECT_EQ(page(false, -3, trusted), Page::tryOut);
}

TEST(SetupRulesTests, clampedStep_pullsStoredStepIntoReach) {
  const Readiness bluetoothOnly{true, false, false, 0};
  EXPECT_EQ(clampedStep(9, bluetoothOnly), 1);
  EXPECT_EQ(clampedStep(-3, bluetoothOnly), 0);
  // The extremes of the 64-bit range clamp like other values, without overflow.
  EXPECT_EQ(clampedStep(INT64_MIN, bluetoothOnly), 0);
  EXPECT_EQ(clampedStep(INT64_MAX, {true, true, true, 0}), 3);
  EXPECT_EQ(clampedStep(2, {true, true, false, 0}), 2);
}

TEST(SetupRulesTests, footer_titlesAndEnabledStates) {
  EXPECT_EQ(primaryTitle(0), PrimaryTitle::startSetup);
  EXPECT_EQ(primaryTitle(1), PrimaryTitle::next);
  EXPECT_EQ(primaryTitle(2), PrimaryTitle::next);
  EXPECT_EQ(primaryTitle(3), PrimaryTitle::finishSetup);

  const Readiness bluetoothOff{false, false, false, 0};
  EXPECT_TRUE(primaryEnabled(0, bluetoothOff)) << "0 < 1";
  EXPECT_FALSE(primaryEnabled(1, bluetoothOff));
  // Step 2 needs an available step above it: without a session that is 2, and 2 < 2 fails.
  EXPECT_FALSE(primaryEnabled(2, {true, true, false, 0}));
  EXPECT_TRUE(primaryEnabled(2, {true, true, true, 0}));
  EXPECT_FALSE(primaryEnabled(3, {true, true, true, 0})) << "no command yet";
  EXPECT_TRUE(primaryEnabled(3, {true, true, true, 1}));
  EXPECT_FALSE(primaryEnabled(3, {true, true, false, 5})) << "commands but the session is gone";

  EXPECT_FALSE(backVisible(false, 0));
  EXPECT_TRUE(backVisible(false, 1));
  EXPECT_FALSE(backVisible(true, 3));
}

TEST(SetupRulesTests, rowEnabled_upToAvailableStep) {
  const Readiness both{true, true, false, 0};
  EXPECT_TRUE(rowEnabled(0, both));
  // The available step itself is included, unlike for the primary button.
  EXPECT_TRUE(rowEnabled(2, both));
  EXPECT_FALSE(rowEnabled(3, both));
  EXPECT_FALSE(rowEnabled(2, {false, true, true, 0}));
}

}  // namespace
}  // namespace tavrin
