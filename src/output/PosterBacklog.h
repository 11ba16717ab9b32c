#pragma once

#include "input/InputAction.h"
#include "output/PriorityInheritanceMutex.h"
#include "output/QueuedWork.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tavrin {

// Everything queued for the poster's thread that it has not taken yet: the
// hub's actions and configuration, and work items (a bounded wait, a
// diagnostics read), in one list under one lock, so each keeps its place.
// Adding never waits for the poster. While the thread keeps up, every
// action is handed over as it came (aim samples and the moves between them
// matter to the glide and to where a click lands). Once `coalesceFrom`
// entries wait, the thread is stuck (a frozen X server), and the backlog
// coalesces instead of growing:
// - a relative move adds into a move that is last, a scroll into a scroll
//   that is last, and a newer aim replaces an aim that is last;
// - a reset (`ReleaseAll`, `Center`) drops the moves and aims queued after
//   the last click, drag or scroll (those before it still place it);
// - only the newest configuration is kept;
// - once `capacity` actions wait, anything that cannot merge is dropped and
//   counted, except a reset: a stop always gets through. A drag start that
//   was dropped leaves its end with nothing to end; a dropped end is made
//   good by the poster's own release once aim samples stop.
// A work item is never dropped, and no action merges across one.
class PosterBacklog {
 public:
  using Entry = std::variant<InputAction, QueuedWork>;

  struct Configuration {
    double sensitivity = 1;
    double vertical = 1;
    bool invertX = false;
    bool invertY = false;
  };

  static constexpr std::size_t capacity = 4096;
  static constexpr std::size_t workCapacity = 1024;
  // What `takeAll`'s buffer must have room for.
  static constexpr std::size_t takeRoom = capacity + workCapacity + 1;
  // More than the hub posts for any one batch of commands.
  static constexpr std::size_t behind = 256;

  explicit PosterBacklog(std::size_t coalesceFrom = behind);
  ~PosterBacklog();
  PosterBacklog(const PosterBacklog&) = delete;
  PosterBacklog& operator=(const PosterBacklog&) = delete;

  // Each returns true when nothing was waiting before: the caller then
  // wakes the poster's thread.
  bool add(const InputAction& action);
  bool configure(const Configuration& configuration);
  // False, with `work` left as it was, while `workCapacity` work items wait.
  bool tryAdd(QueuedWork& work);

  // Poster thread: hands over what waits, in order, into `into` (which must
  // be empty with room for `takeRoom` entries so nothing is allocated there).
  std::optional<Configuration> takeAll(std::vector<Entry>& into);
  bool empty() const;

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  bool idleLocked() const { return pending_.empty() && !configuration_; }
  const InputAction* lastActionLocked() const;
  void addLocked(const InputAction& action);
  bool mergeLocked(const InputAction& action, bool coalescing);
  void dropMotionAfterLastEventLocked();

  // Priority inheritance: the poster's thread may run at real-time priority
  // and must not wait behind a preempted main thread.
  const std::size_t coalesceFrom_;
  mutable PriorityInheritanceMutex mutex_;
  std::vector<Entry> pending_;
  std::size_t workWaiting_ = 0;
  std::optional<Configuration> configuration_;
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace tavrin
