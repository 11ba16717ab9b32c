#pragma once

#include "input/InputAction.h"
#include "output/PosterBacklog.h"
#include "output/QueuedWork.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {

// One dedicated thread that runs work items and the poster's actions in the
// order they were queued, plus a repeating timer on the same thread. The
// timer can be switched off from a work item so an idle queue sleeps without
// wake-ups.
//
// Ticks keep absolute deadlines on the monotonic clock (a timerfd): a tick
// that comes late does not move the ones after it, and ticks missed while
// the thread could not run are skipped, never run back to back. Work and
// actions share one list (PosterBacklog) behind one short lock with priority
// inheritance, and run without the heap on this thread.
class SerialQueue {
 public:
  using Work = QueuedWork;
  using Configuration = PosterBacklog::Configuration;

  // What the queue's thread does with posted actions: `configure` and
  // `handle` as they come, `handled` once after a run of them (before the
  // next work item or sleep).
  struct ActionHandler {
    std::function<void(const Configuration&)> configure;
    std::function<void(const InputAction&)> handle;
    std::function<void()> handled;
  };

  // `onTick` runs on the queue every `period` while ticking is on.
  SerialQueue(std::function<void()> onTick, std::chrono::nanoseconds period, ActionHandler actions = {});
  ~SerialQueue();

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Waits for room when `PosterBacklog::workCapacity` items are already waiting.
  void async(Work work);

  // Never wait: past the backlog's bounds actions coalesce or are dropped.
  void post(const InputAction& action);
  void configure(const Configuration& configuration);
  std::uint64_t droppedActions() const { return inbox_.dropped(); }

  // Runs `work` on the queue and waits for it. Never call it from the queue.
  void sync(Work work);

  // Queues `work` and waits at most `bound` for it to have run. On false it
  // is still queued and runs later, so it must not refer to the caller's
  // stack. While an earlier bounded wait is still overdue, the thread is
  // not waited for again: false at once.
  bool syncFor(Work work, std::chrono::milliseconds bound);

  // Gives up on a thread that does not come back (stuck in a call that
  // waits on another process): it is detached, runs what is queued once it
  // can, then calls `onExit` as its last act, which may delete this queue.
  // Instead of destroying the queue.
  void abandon(std::function<void()> onExit);

  // Queue thread only. Switching on schedules a tick at once.
  void setTicking(bool ticking);
  bool ticking() const { return ticking_; }

  // Queue thread only: `onIdle` runs once when neither work nor a tick came
  // for `delay`, and again after the next quiet spell.
  void setIdleHandler(std::chrono::nanoseconds delay, std::function<void()> onIdle);

  bool isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // The kernel's id of the queue's thread, for scheduling requests.
  pid_t threadId() const { return threadId_.load(std::memory_order_acquire); }

  // Ticks that came due while the thread could not run, and were skipped.
  std::uint64_t skippedTicks() const { return skippedTicks_.load(std::memory_order_relaxed); }

 private:
  void run();
  bool runQueuedWork();
  bool runDueTick();
  int sleepTimeoutMs();
  void wake();

  std::function<void()> onTick_;
  const std::chrono::nanoseconds period_;
  ActionHandler actions_;
  PosterBacklog inbox_;
  std::vector<PosterBacklog::Entry> taken_;  // queue thread only
  int wakeFd_ = -1;
  int timerFd_ = -1;
  std::atomic<bool> stopping_{false};
  bool ticking_ = false;
  std::function<void()> onIdle_;
  std::chrono::nanoseconds idleDelay_{0};
  std::chrono::steady_clock::time_point lastActivity_;
  bool idleReported_ = true;
  std::atomic<pid_t> threadId_{0};
  std::atomic<std::uint64_t> skippedTicks_{0};
  std::mutex syncMutex_;
  std::condition_variable syncDone_;
  std::uint64_t syncsQueued_ = 0;
  std::uint64_t syncsRun_ = 0;
  std::uint64_t overdue_ = 0;
  std::function<void()> onAbandonedExit_;
  std::thread thread_;
};

}  // namespace tavrin
