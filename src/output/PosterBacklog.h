#pragma once

#include "input/InputAction.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin {

// What the hub asked of the poster that the poster's thread has not taken
// yet. Adding never waits for the poster. While the thread keeps up, every
// action is handed over as it came (aim samples and the moves between them
// matter to the glide and to where a click lands). Once `coalesceFrom`
// entries wait, the thread is stuck (a frozen X server), and the backlog
// coalesces instead of growing:
// - a relative move adds into a move that is last, a scroll into a scroll
//   that is last, and a newer aim replaces an aim that is last;
// - a reset (`ReleaseAll`, `Center`) drops the moves and aims queued after
//   the last click, drag or scroll (those before it still place it);
// - only the newest configuration is kept;
// - once `capacity` entries wait, anything that cannot merge is dropped and
//   counted, except a reset: a stop always gets through. A drag start that
//   was dropped leaves its end with nothing to end; a dropped end is made
//   good by the poster's own release once aim samples stop.
class PosterBacklog {
 public:
  struct Configuration {
    double sensitivity = 1;
    double vertical = 1;
    bool invertX = false;
    bool invertY = false;
  };

  static constexpr std::size_t capacity = 4096;
  // More than the hub posts for any one batch of commands.
  static constexpr std::size_t behind = 256;

  explicit PosterBacklog(std::size_t coalesceFrom = behind);
  ~PosterBacklog();
  PosterBacklog(const PosterBacklog&) = delete;
  PosterBacklog& operator=(const PosterBacklog&) = delete;

  // Each returns true when nothing was waiting before: the caller then
  // queues one drain.
  bool add(const InputAction& action);
  bool configure(const Configuration& configuration);

  // Poster thread: hands over what waits, in order, into `into` (which must
  // have room for `capacity + 1` entries so nothing is allocated there).
  std::optional<Configuration> takeAll(std::vector<InputAction>& into);

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  class Lock;

  bool idleLocked() const { return pending_.empty() && !configuration_; }
  void addLocked(const InputAction& action);
  bool mergeLocked(const InputAction& action, bool coalescing);
  void dropMotionAfterLastEventLocked();

  // Priority inheritance: the poster's thread may run at real-time priority
  // and must not wait behind a preempted main thread.
  const std::size_t coalesceFrom_;
  pthread_mutex_t mutex_;
  std::vector<InputAction> pending_;
  std::optional<Configuration> configuration_;
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace tavrin
