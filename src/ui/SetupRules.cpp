/*
 * Decides from plain values which setup page, title and buttons apply, and keeps no state.
 * availableStep() is the common limit: the clamp, the rows and, before the last step, the primary
 * button compare against it. It lies between 1 and 3, while a step passed in may be any number.
 */
#include "ui/SetupRules.h"

#include <algorithm>

namespace tavrin::SetupRules {

int availableStep(const Readiness& state) {
  if (!state.bluetoothReady || !state.accessibilityGranted) {
    return 1;
  }
  return state.sessionConnected ? 3 : 2;
}

Page page(bool setupCompleted, std::int64_t step, const Readiness& state) {
  // Completion without accessibility falls through to the page of the step.
  if (setupCompleted && state.accessibilityGranted) {
    return Page::ready;
  }
  switch (step) {
    case 0:
      return Page::welcome;
    case 1:
      return Page::permissions;
    case 2:
      return Page::pairing;
    default:
      return Page::tryOut;
  }
}

std::int64_t clampedStep(std::int64_t step, const Readiness& state) {
  // With Bluetooth off, 3 becomes 1; -2 becomes 0 in any state.
  return std::min<std::int64_t>(std::max<std::int64_t>(step, 0), availableStep(state));
}

PrimaryTitle primaryTitle(std::int64_t step) {
  if (step == 0) return PrimaryTitle::startSetup;
  if (step == tryStep) return PrimaryTitle::finishSetup;
  return PrimaryTitle::next;
}

bool primaryEnabled(std::int64_t step, const Readiness& state) {
  if (step == tryStep) {
    // No further step can unlock this one, so it asks for a received event and a session that is
    // still live.
    return state.eventCount != 0 && state.sessionConnected;
  }
  // At step 2 the button waits until a session raises the limit to 3.
  return step < availableStep(state);
}

bool backVisible(bool setupCompleted, std::int64_t step) {
  return step >= 1 && !setupCompleted;
}

bool rowEnabled(int row, const Readiness& state) {
  return row <= availableStep(state);
}

}  // namespace tavrin::SetupRules
