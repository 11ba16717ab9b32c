#pragma once

#include <cstdint>

namespace tavrin {

// What the setup window shows, from the receiver's state and the stored
// progress. Plain values so every rule can be checked without a window.
namespace SetupRules {

inline constexpr int stepCount = 4;
inline constexpr int tryStep = 3;

enum class Page { welcome, permissions, pairing, tryOut, ready };

struct Readiness {
  bool bluetoothReady = false;
  bool accessibilityGranted = false;
  bool sessionConnected = false;
  std::int64_t eventCount = 0;
};

// Pairing needs both permissions, trying needs a live session.
int availableStep(const Readiness& state);

// Any step outside 0 ... 2 shows the try-out page.
Page page(bool setupCompleted, std::int64_t step, const Readiness& state);

// The stored step pulled into 0 ... availableStep.
std::int64_t clampedStep(std::int64_t step, const Readiness& state);

enum class PrimaryTitle { startSetup, finishSetup, next };
PrimaryTitle primaryTitle(std::int64_t step);
bool primaryEnabled(std::int64_t step, const Readiness& state);
bool backVisible(bool setupCompleted, std::int64_t step);
bool rowEnabled(int row, const Readiness& state);

}  // namespace SetupRules
}  // namespace tavrin
