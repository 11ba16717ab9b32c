#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

// Fixed-size slots for key material on pages of their own, locked in memory
// (no copy in swap) and left out of core dumps, and zeroed in a child made
// by fork. The one place in the plain C++ layers that calls the OS for
// memory. Pages are never given back; a slot is zeroed when released.
class LockedPages {
 public:
  static constexpr std::size_t slotSize = 256;

  // A zeroed slot of slotSize bytes; throws std::bad_alloc when no page can
  // be mapped. Thread-safe.
  static std::uint8_t* acquire();
  // Zeroes the slot and makes it free again. Thread-safe.
  static void release(std::uint8_t* slot) noexcept;

  // Maps and locks the first page now, so that a start-up can say whether
  // the system lets it lock key material. True when every page is locked.
  static bool reserve();

  struct Counts {
    std::size_t pages = 0;
    std::size_t lockedPages = 0;
    std::size_t slotsInUse = 0;
  };
  static Counts counts();
};

}  // namespace tavrin
