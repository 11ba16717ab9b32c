#include "output/SerialQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

namespace tavrin {

namespace {

timespec toTimeValue(std::chrono::nanoseconds value) {
  return timespec{static_cast<time_t>(value.count() / 1'000'000'000), static_cast<long>(value.count() % 1'000'000'000)};
}

int checked(int fd, const char* what) {
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), what);
  }
  return fd;
}

}  // namespace

SerialQueue::SerialQueue(std::function<void()> onTick, std::chrono::nanoseconds period, ActionHandler actions)
    : onTick_(std::move(onTick)),
      period_(period),
      actions_(std::move(actions)),
      wakeFd_(checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd")),
      timerFd_(checked(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd_create")) {
  taken_.reserve(PosterBacklog::takeRoom);
  thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
  stopping_.store(true, std::memory_order_release);
  wake();
  if (thread_.joinable()) {
    thread_.join();
  }
  ::close(timerFd_);
  ::close(wakeFd_);
}

void SerialQueue::async(Work work) {
  while (!inbox_.tryAdd(work)) {
    // Full: the poster is a thousand items behind. Let it catch up.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  wake();
}

// Only the first entry after the thread took everything needs to wake it.
void SerialQueue::post(const InputAction& action) {
  if (inbox_.add(action)) {
    wake();
  }
}

void SerialQueue::configure(const Configuration& configuration) {
  if (inbox_.configure(configuration)) {
    wake();
  }
}

void SerialQueue::sync(Work work) {
  std::atomic<bool> done{false};
  async([&work, &done] {
    work();
    done.store(true, std::memory_order_release);
    done.notify_one();
  });
  done.wait(false, std::memory_order_acquire);
}

bool SerialQueue::syncFor(Work work, std::chrono::milliseconds bound) {
  std::uint64_t ticket = 0;
  {
    const std::lock_guard lock(syncMutex_);
    ticket = ++syncsQueued_;
  }
  async(std::move(work));
  async([this, ticket] {
    const std::lock_guard lock(syncMutex_);
    syncsRun_ = std::max(syncsRun_, ticket);
    syncDone_.notify_all();
  });
  std::unique_lock lock(syncMutex_);
  const auto bounded = overdue_ > syncsRun_ ? std::chrono::milliseconds(0) : bound;
  if (syncDone_.wait_for(lock, bounded, [&] { return syncsRun_ >= ticket; })) {
    return true;
  }
  overdue_ = std::max(overdue_, ticket);
  return false;
}

void SerialQueue::abandon(std::function<void()> onExit) {
  onAbandonedExit_ = std::move(onExit);
  thread_.detach();
  stopping_.store(true, std::memory_order_release);
  wake();
}

void SerialQueue::wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the thread; nothing else can fail here.
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void SerialQueue::setTicking(bool ticking) {
  if (ticking == ticking_) {
    return;
  }
  ticking_ = ticking;
  itimerspec setting{};
  if (ticking) {
    // The first deadline is now; the rest follow on a fixed grid from it.
    ::clock_gettime(CLOCK_MONOTONIC, &setting.it_value);
    setting.it_interval = toTimeValue(period_);
  }
  ::timerfd_settime(timerFd_, ticking ? TFD_TIMER_ABSTIME : 0, &setting, nullptr);
}

void SerialQueue::setIdleHandler(std::chrono::nanoseconds delay, std::function<void()> onIdle) {
  idleDelay_ = delay;
  onIdle_ = std::move(onIdle);
  idleReported_ = false;
  lastActivity_ = std::chrono::steady_clock::now();
}

bool SerialQueue::runQueuedWork() {
  const auto configuration = inbox_.takeAll(taken_);
  if (!configuration && taken_.empty()) {
    return false;
  }
  bool acted = false;
  const auto settle = [&] {
    if (acted && actions_.handled) {
      actions_.handled();
    }
    acted = false;
  };
  if (configuration && actions_.configure) {
    actions_.configure(*configuration);
    acted = true;
  }
  for (auto& entry : taken_) {
    if (auto* work = std::get_if<Work>(&entry)) {
      settle();
      (*work)();
      work->reset();
    } else if (actions_.handle) {
      actions_.handle(std::get<InputAction>(entry));
      acted = true;
    }
  }
  settle();
  // Destroys what ran here, in place: the buffer keeps its room.
  taken_.clear();
  return true;
}

// Reading the timer tells how many deadlines passed since the last read:
// one tick runs for all of them.
bool SerialQueue::runDueTick() {
  if (!ticking_) {
    return false;
  }
  std::uint64_t expirations = 0;
  if (::read(timerFd_, &expirations, sizeof expirations) != sizeof expirations || expirations == 0) {
    return false;
  }
  if (expirations > 1) {
    skippedTicks_.fetch_add(expirations - 1, std::memory_order_relaxed);
  }
  onTick_();
  return true;
}

// -1 waits for work or a tick; otherwise the milliseconds until the idle
// handler is due.
int SerialQueue::sleepTimeoutMs() {
  if (ticking_ || idleReported_ || !onIdle_) {
    return -1;
  }
  const auto left = lastActivity_ + idleDelay_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::nanoseconds::zero()) {
    idleReported_ = true;
    onIdle_();
    return -1;
  }
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Queued work runs before a due tick, and the thread ends only once every
// queued item has run.
void SerialQueue::run() {
  threadId_.store(::gettid(), std::memory_order_release);
  for (;;) {
    const bool worked = runQueuedWork();
    const bool ticked = runDueTick();
    if (worked || ticked) {
      lastActivity_ = std::chrono::steady_clock::now();
      idleReported_ = false;
      continue;
    }
    if (stopping_.load(std::memory_order_acquire) && inbox_.empty()) {
      if (onAbandonedExit_) {
        // The last thing this thread does: it may delete the queue.
        const auto lastAct = std::move(onAbandonedExit_);
        lastAct();
      }
      return;
    }
    const int timeout = sleepTimeoutMs();
    if (!inbox_.empty()) {
      continue;  // the idle handler queued something
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {timerFd_, POLLIN, 0}};
    ::poll(fds, ticking_ ? 2 : 1, timeout);
    std::uint64_t count = 0;
    [[maybe_unused]] const auto drained = ::read(wakeFd_, &count, sizeof count);
  }
}

}  // namespace tavrin
