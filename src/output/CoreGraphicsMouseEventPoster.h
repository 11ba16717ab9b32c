#pragma once

#include "output/MouseEventPosting.h"
#include "output/PointerPlatform.h"
#include "output/PointerPoster.h"
#include "output/SerialQueue.h"

#include <functional>
#include <memory>

namespace tavrin {

// The event poster: its state lives on its own serial queue and a 120 Hz
// timer glides the pointer towards the aim target. The timer sleeps while
// the poster is idle. The platform is created on the queue's thread, so it
// may own a connection that only that thread uses.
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

 private:
  void tick();
  void updateTimer();

  std::unique_ptr<PointerPlatform> platform_;
  std::unique_ptr<PointerPoster> poster_;
  SerialQueue queue_;
};

// Seconds since boot from the monotonic clock.
double systemUptime();

}  // namespace tavrin
