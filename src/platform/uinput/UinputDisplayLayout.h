#pragma once

#include "pointer/Rect.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

// The displays the uinput devices span, main one first. Set on the main
// thread whenever the screens change (nothing else tells a uinput device
// that a monitor came or went) and read on the poster's thread.
class UinputDisplayLayout {
 public:
  void set(std::vector<Rect> displays) {
    const std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
    generation_.fetch_add(1, std::memory_order_release);
  }

  // The displays as they are now.
  std::vector<Rect> current() const {
    const std::lock_guard lock(mutex_);
    return displays_;
  }

  // The displays when they were set since `seen`, which then catches up;
  // one atomic read when nothing changed.
  std::optional<std::vector<Rect>> changedSince(std::uint64_t& seen) const {
    if (generation_.load(std::memory_order_acquire) == seen) {
      return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    seen = generation_.load(std::memory_order_relaxed);
    return displays_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Rect> displays_;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace tavrin
