#include "output/SerialQueue.h"

#include <future>

namespace tavrin {

SerialQueue::SerialQueue(Work onTick, std::chrono::nanoseconds period)
    : onTick_(std::move(onTick)), period_(period), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialQueue::async(Work work) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void SerialQueue::sync(Work work) {
  std::promise<void> done;
  auto finished = done.get_future();
  async([&] {
    work();
    done.set_value();
  });
  finished.wait();
}

void SerialQueue::setTicking(bool ticking) {
  if (ticking && !ticking_) {
    nextTick_ = Clock::now();
  }
  ticking_ = ticking;
}

// An empty result means a tick is due. Queued work runs before the tick, and
// the thread ends only once every queued item has run.
SerialQueue::Work SerialQueue::nextWork() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!items_.empty()) {
      Work work = std::move(items_.front());
      items_.pop_front();
      return work;
    }
    if (stopping_) {
      return nullptr;
    }
    if (!ticking_) {
      wake_.wait(lock);
    } else if (Clock::now() >= nextTick_) {
      return nullptr;
    } else {
      wake_.wait_until(lock, nextTick_);
    }
  }
}

void SerialQueue::run() {
  for (;;) {
    if (Work work = nextWork()) {
      work();
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && items_.empty()) {
        return;
      }
    }
    // Fixed-rate: late ticks are not made up for, as a timer coalesces them.
    nextTick_ += period_;
    if (const auto now = Clock::now(); nextTick_ <= now) {
      nextTick_ = now + period_;
    }
    onTick_();
  }
}

}  // namespace tavrin
