#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

namespace tavrin {

// Refuses replayed and reordered packets, and every packet of a session
// that has been left, for good.
struct SequenceGate {
  std::optional<std::uint16_t> last;
  std::optional<std::uint32_t> currentSessionID;
  std::optional<std::uint32_t> lastCounter;
  std::unordered_set<std::uint32_t> retiredSessionIDs;

  bool accept(std::uint32_t sessionID, std::uint32_t counter);

  // Independent 16-bit check with wrap-around: newer means 1 to 32767 ahead.
  bool accept(std::uint16_t value);

  void reset();
};

}  // namespace tavrin
