#include "output/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueueTests, runsWorkInOrderOnOneThread) {
  std::vector<int> order;
  std::thread::id worker;
  bool oneThread = true;
  {
    SerialQueue queue([] {}, 10ms);
    for (int i = 0; i < 100; ++i) {
      queue.async([&, i] {
        if (i == 0) worker = std::this_thread::get_id();
        oneThread = oneThread && std::this_thread::get_id() == worker;
        order.push_back(i);
      });
    }
    queue.sync([] {});
    EXPECT_NE(worker, std::this_thread::get_id());
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(oneThread);
}

TEST(SerialQueueTests, destruction_runsEveryQueuedItem) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue([] {}, 10ms);
    queue.async([] { std::this_thread::sleep_for(20ms); });
    for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran, 10);
}

TEST(SerialQueueTests, timer_ticksOnlyWhileSwitchedOn) {
  std::atomic<int> ticks{0};
  SerialQueue queue([&] { ++ticks; }, 2ms);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, 0) << "off until switched on";

  queue.sync([&] { queue.setTicking(true); });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (ticks < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  queue.sync([&] { queue.setTicking(false); });
  const int counted = ticks;
  EXPECT_GE(counted, 5);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, counted) << "no wake-ups once off";
}

TEST(SerialQueueTests, tickCanSwitchTheTimerOffItself) {
  std::atomic<int> ticks{0};
  SerialQueue* self = nullptr;
  SerialQueue queue(
      [&] {
        if (++ticks == 3) self->setTicking(false);
      },
      1ms);
  self = &queue;
  queue.sync([&] { queue.setTicking(true); });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (ticks < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace tavrin
