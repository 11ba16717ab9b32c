#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrin {

// One dedicated thread that runs work items in the order they were queued,
// plus a repeating timer on the same thread. The timer can be switched off
// from a work item so an idle queue sleeps without wake-ups.
class SerialQueue {
 public:
  using Work = std::function<void()>;

  // `onTick` runs on the queue every `period` while ticking is on.
  SerialQueue(Work onTick, std::chrono::nanoseconds period);
  ~SerialQueue();

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Work work);

  // Runs `work` on the queue and waits for it. Never call it from the queue.
  void sync(Work work);

  // Queue thread only. Switching on schedules a tick at once.
  void setTicking(bool ticking);
  bool ticking() const { return ticking_; }

  bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  using Clock = std::chrono::steady_clock;

  void run();
  Work nextWork();

  Work onTick_;
  const std::chrono::nanoseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> items_;
  bool stopping_ = false;
  bool ticking_ = false;
  Clock::time_point nextTick_;
  std::thread thread_;
};

}  // namespace tavrin
