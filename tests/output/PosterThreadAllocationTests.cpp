// Counts global allocations made on the poster's thread, to show that its
// queue and its 120 Hz tick stay off the heap: the thread may run at
// real-time priority, where waiting on the allocator's locks would show as
// stutter.
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/PointerPoster.h"
#include "output/SerialQueue.h"
#include "support/CountingNew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Posts nothing anywhere and allocates nothing itself.
class SilentPlatform final : public PointerPlatform {
 public:
  std::optional<Point> cursorLocation() override { return Point{700, 400}; }
  bool postMouseEvent(MouseEventType, Point, MouseButton) override {
    ++posted;
    return true;
  }
  bool postScroll(std::int32_t) override { return true; }
  Rect mainDisplayBounds() override { return Rect{0, 0, 1440, 900}; }
  std::expected<std::vector<Rect>, DisplayListError> activeDisplays(std::size_t) override {
    return std::vector<Rect>{Rect{0, 0, 1440, 900}};
  }
  int posted = 0;
};

TEST(PosterThreadAllocationTests, queuedWorkAndTicks_allocateNothingOnTheQueue) {
  std::atomic<int> ticks{0};
  SerialQueue queue([&] { ++ticks; }, 1ms);
  queue.sync([] { test::countAllocationsHere = true; });
  InputAction action = action::Aim{100, -200, 42};
  std::atomic<int> ran{0};
  for (int i = 0; i < 2000; ++i) {
    // Captures as large as the poster's own (this, an action).
    queue.async([&ran, &queue, action] {
      if (std::holds_alternative<action::Aim>(action) && queue.ticking() == queue.ticking()) ++ran;
    });
  }
  queue.sync([&] { queue.setTicking(true); });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (ticks < 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  queue.sync([&] {
    queue.setTicking(false);
    test::countAllocationsHere = false;
  });
  EXPECT_EQ(ran, 2000);
  EXPECT_GE(ticks, 20);
  EXPECT_EQ(test::allocationsCounted(), 0);
}

TEST(PosterThreadAllocationTests, glideTick_allocatesNothing) {
  SilentPlatform platform;
  double now = 100;
  PointerPoster poster(platform, [&] { return now; });
  poster.configure(1, 1, false, false);
  // A first aim sequence fills the history to its full length.
  auto aimFor = [&](double seconds, std::int16_t left) {
    for (double end = now + seconds; now < end; now += 1.0 / 120) {
      poster.handle(action::Aim{left, 0, static_cast<std::uint32_t>(now * 1000)});
      poster.tick();
    }
  };
  aimFor(2.0, 500);
  poster.clear();
  aimFor(0.05, -500);  // a new sequence, the display list already fresh
  // The wrist turns: the target jumps and the ticks glide after it.
  poster.handle(action::Aim{1500, 0, static_cast<std::uint32_t>(now * 1000)});

  const int before = platform.posted;
  test::resetAllocationsCounted();
  test::countAllocationsHere = true;
  for (int i = 0; i < 20; ++i) {
    now += 1.0 / 120;
    poster.tick();
  }
  test::countAllocationsHere = false;
  EXPECT_GT(platform.posted, before) << "the pointer was gliding";
  EXPECT_EQ(test::allocationsCounted(), 0);
}

// Posts reach the poster's thread through the coalescing backlog: taking
// them over swaps buffers made up front, so draining allocates nothing.
// (Moves are left out: they refresh the display list once a second, which
// the platform answers with a new vector.)
TEST(PosterThreadAllocationTests, backlogDrain_allocatesNothingOnThePosterThread) {
  SilentPlatform* platform = nullptr;
  CoreGraphicsMouseEventPoster poster([&] {
    auto made = std::make_unique<SilentPlatform>();
    platform = made.get();
    return made;
  });
  test::resetAllocationsCounted();
  poster.inspect([](const PointerPoster&) { test::countAllocationsHere = true; });
  for (int i = 0; i < 3000; ++i) {
    poster.post(i % 3 == 0 ? InputAction{action::LeftClick{}} : InputAction{action::Scroll{1}});
    if (i % 100 == 0) poster.reset();
    if (i % 500 == 0) poster.configure(0.5, 1, false, false);
  }
  int events = 0;
  poster.inspect([&](const PointerPoster&) {
    test::countAllocationsHere = false;
    events = platform->posted;
  });
  EXPECT_EQ(events, 2 * 1000) << "every click was posted, down and up";
  EXPECT_EQ(test::allocationsCounted(), 0);
}

}  // namespace
}  // namespace tavrin
