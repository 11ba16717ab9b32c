/*
 * Each cell's sequence number passes it between threads: equal to a position, a producer may claim
 * and fill it; one past, the consumer may empty it.
 */
#include "output/WorkRing.h"

#include <cstdint>

namespace tavrin {

WorkRing::WorkRing(std::size_t capacity) : cells_(std::make_unique<Cell[]>(capacity)), mask_(capacity - 1) {
  for (std::size_t i = 0; i < capacity; ++i) {
    cells_[i].sequence.store(i, std::memory_order_relaxed);
  }
}

bool WorkRing::tryPush(QueuedWork& work) {
  std::size_t position = pushPosition_.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = cells_[position & mask_];
    const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
    const auto lag = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
    if (lag == 0) {
      if (pushPosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        cell.work = std::move(work);
        cell.sequence.store(position + 1, std::memory_order_release);
        return true;
      }
    } else if (lag < 0) {
      // The previous lap's item is still here: with capacity 8, position 8 finds cell 0 at
      // sequence 1. `work` stays untouched for a retry.
      return false;
    } else {
      position = pushPosition_.load(std::memory_order_relaxed);
    }
  }
}

bool WorkRing::tryPop(QueuedWork& into) {
  Cell& cell = cells_[popPosition_ & mask_];
  if (cell.sequence.load(std::memory_order_acquire) != popPosition_ + 1) {
    return false;
  }
  into = std::move(cell.work);
  // Frees the cell for the next lap, after the move: with capacity 8, popping position 0 stores 8.
  cell.sequence.store(popPosition_ + mask_ + 1, std::memory_order_release);
  ++popPosition_;
  return true;
}

// A claimed but unpublished front cell counts as empty, even with later cells ready.
bool WorkRing::empty() const {
  return cells_[popPosition_ & mask_].sequence.load(std::memory_order_acquire) != popPosition_ + 1;
}

}  // namespace tavrin
