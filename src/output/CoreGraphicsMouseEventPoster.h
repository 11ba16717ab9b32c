#pragma once

#include "output/MouseEventPosting.h"
#include "output/PointerPlatform.h"
#include "output/PointerPoster.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {

// On Linux: no Core Graphics; posts through the chosen PointerPlatform (X11, portal or uinput).
// The event poster: its state lives on its own serial queue and a 120 Hz
// timer glides the pointer towards the aim target. The timer sleeps while
// the poster is idle. The platform is created on the queue's thread, so it
// may own a connection that only that thread uses.
//
// Nothing here waits on that thread without a bound: posts go through a
// coalescing backlog (PosterBacklog), and `shutdown()` and the destructor
// give up after `shutdownBound` when the thread is stuck in a platform call
// (a frozen X server). The destructor then leaves the thread, its platform
// connection and any button it holds as they are; they are let go once the
// call returns, or when the process ends.
class CoreGraphicsMouseEventPoster final : public MouseEventPosting {
 public:
  using PlatformFactory = std::function<std::unique_ptr<PointerPlatform>()>;

  explicit CoreGraphicsMouseEventPoster(PlatformFactory makePlatform, PointerPoster::EventSink eventSink = {});
  ~CoreGraphicsMouseEventPoster() override;

  void post(const InputAction& action) override;
  void configure(double sensitivity, double vertical, bool invertX, bool invertY) override;
  void reset() override;
  void shutdown() override;

  // Runs `work` on the queue with the poster's state and waits; for tests
  // and diagnostics.
  void inspect(const std::function<void(const PointerPoster&)>& work);

  // Gives up after `shutdownBound` (at once once the thread has missed a
  // deadline): `answered` is false then.
  struct Diagnostics {
    bool answered = true;
    PointerPlatform::CursorReads cursorReads;
    std::string route;
    std::uint64_t skippedTicks = 0;
    std::uint64_t droppedActions = 0;

    // "cursor_position=tracked (...)" or "cursor_position=asked (...)", then
    // "poster_skipped_ticks=N" and "poster_dropped_actions=N", then
    // "pointer_route=..." where the platform names its way.
    std::vector<std::string> reportLines() const;
  };
  Diagnostics diagnostics();

  // The kernel's id of the poster's thread, for a scheduling request.
  pid_t threadId() const;

  // Actions the backlog had no room for while the thread was stuck.
  std::uint64_t droppedActions() const;

  // The poster lets the platform pause after this long without work.
  static constexpr std::chrono::seconds idleDelay{2};

  static constexpr std::chrono::milliseconds shutdownBound{500};

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Seconds since boot from the monotonic clock.
double systemUptime();

}  // namespace tavrin
