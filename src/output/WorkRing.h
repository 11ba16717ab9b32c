#pragma once

#include "output/QueuedWork.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace tavrin {

// A bounded queue of work items with any number of producers and one
// consumer, without locks (D. Vyukov's bounded MPMC queue): a producer that
// is preempted half-way never holds up the poster's thread, which may run at
// real-time priority. Every cell is made once, at construction.
class WorkRing {
 public:
  explicit WorkRing(std::size_t capacity);  // a power of two

  // False when full.
  bool tryPush(QueuedWork& work);
  // Consumer only. False when empty.
  bool tryPop(QueuedWork& into);
  // Consumer only.
  bool empty() const;

 private:
  struct Cell {
    std::atomic<std::size_t> sequence;
    QueuedWork work;
  };

  std::unique_ptr<Cell[]> cells_;
  const std::size_t mask_;
  alignas(64) std::atomic<std::size_t> pushPosition_{0};
  alignas(64) std::size_t popPosition_ = 0;
};

}  // namespace tavrin
