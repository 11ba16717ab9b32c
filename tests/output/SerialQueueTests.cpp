#include "output/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <ratio>
#include <string>
#include <thread>
#include <variant>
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

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Ticks keep a fixed grid from the moment ticking starts: every deadline
// that passed is either ticked or counted as skipped. A queue that
// rescheduled from the late tick would lose deadlines (drift); one that
// made them up would run ticks back to back and skip none.
TEST(SerialQueueTests, stalledTick_skipsMissedDeadlinesAndKeepsTheGrid) {
  constexpr auto period = 20ms;
  std::atomic<int> ticks{0};
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point stopped;
  SerialQueue* self = nullptr;
  SerialQueue queue(
      [&] {
        const int n = ++ticks;
        if (n == 2) std::this_thread::sleep_for(3 * period + 10ms);  // three deadlines pass meanwhile
        if (n == 8) {
          stopped = std::chrono::steady_clock::now();
          self->setTicking(false);
        }
      },
      period);
  self = &queue;
  queue.sync([&] {
    started = std::chrono::steady_clock::now();
    queue.setTicking(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ticks < 8 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  queue.sync([] {});
  ASSERT_EQ(ticks, 8);

  EXPECT_GE(queue.skippedTicks(), 2u) << "the stall's missed deadlines are skipped, not run back to back";
  // Deadlines at started + k * period, k = 0 .. elapsed; the last may not have been read yet.
  const auto deadlines = static_cast<std::uint64_t>((stopped - started) / period) + 1;
  const auto accounted = static_cast<std::uint64_t>(ticks.load()) + queue.skippedTicks();
  EXPECT_LE(accounted, deadlines);
  EXPECT_GE(accounted + 1, deadlines) << "every deadline is ticked or skipped: no drift after the stall";
}

TEST(SerialQueueTests, idleHandler_runsOnceAfterAQuietSpellAndAgainAfterWork) {
  std::atomic<int> idle{0};
  SerialQueue queue([] {}, 10ms);
  queue.sync([&] { queue.setIdleHandler(20ms, [&] { ++idle; }); });
  auto waitFor = [&](int count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (idle < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  };
  waitFor(1);
  EXPECT_EQ(idle, 1);
  // Quiet for many more delays: still once.
  queue.sync([] {});
  const int afterSync = idle;
  waitFor(afterSync + 1);
  EXPECT_EQ(idle, afterSync + 1) << "work ends the quiet spell; the next one reports again";
  EXPECT_EQ(afterSync, 1);
}

TEST(SerialQueueTests, fullQueue_producerWaitsAndNothingIsLost) {
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  {
    SerialQueue queue([] {}, 10ms);
    queue.async([&] { release.wait(false); });
    std::thread producer([&] {
      for (int i = 0; i < 3000; ++i) queue.async([&] { ++ran; });
    });
    std::this_thread::sleep_for(20ms);
    release = true;
    release.notify_all();
    producer.join();
  }
  EXPECT_EQ(ran, 3000);
}

// Actions and work share one list: each runs where it was queued, a
// configuration ahead of the actions it came with, and `handled` closes
// every run of actions before the next work item.
TEST(SerialQueueTests, actionsAndWork_runInTheOrderTheyWereQueued) {
  std::vector<std::string> seen;  // queue thread only, until the last sync
  SerialQueue queue([] {}, 10ms,
                    {
                        .configure = [&](const SerialQueue::Configuration&) { seen.push_back("configure"); },
                        .handle =
                            [&](const InputAction& action) {
                              seen.push_back(std::holds_alternative<action::LeftClick>(action) ? "left" : "right");
                            },
                        .handled = [&] { seen.push_back("handled"); },
                    });
  // Holds the thread, so what follows waits in the list together.
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  queue.async([&] {
    holding = true;
    holding.notify_all();
    release.wait(false);
  });
  holding.wait(false);
  queue.post(action::LeftClick{});
  queue.async([&] { seen.push_back("work"); });
  queue.post(action::RightClick{});
  queue.configure({2, 1, false, false});
  release = true;
  release.notify_all();
  queue.sync([] {});
  EXPECT_EQ(seen, (std::vector<std::string>{"configure", "left", "handled", "work", "right", "handled"}));
}

}  // namespace
}  // namespace tavrin
