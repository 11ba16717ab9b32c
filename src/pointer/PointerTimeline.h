#pragma once

#include "pointer/Point.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin {

// Maps the watch's millisecond clock onto local uptime and remembers where
// the pointer was over the last 1.5 s, so that a stamped click lands where
// the pointer was when the user clicked.
class PointerTimeline {
 public:
  struct Entry {
    double time = 0;
    Point point;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  static constexpr double historySpan = 1.5;

  void reset();

  // Registers an aim sample; returns the watch-clock interval in seconds
  // since the previous one (0 for the first).
  double sample(std::uint32_t stamp, double arrived);

  // A non-finite time or point is ignored: it could neither be ordered
  // nor handed on.
  void record(Point point, double time);

  // Where the pointer was at the local time of `stamp`; absent when the
  // stamp maps more than 0.05 s ahead of `now` or 1.5 s or more behind it.
  std::optional<Point> point(std::uint32_t stamp, double now) const;

  std::optional<std::uint32_t> lastStamp() const { return lastStamp_; }
  double watchTime() const { return watchTime_; }
  std::optional<double> offset() const { return offset_; }

  // The history, oldest first.
  std::size_t historyCount() const { return count_; }
  Entry historyEntry(std::size_t index) const { return storage_[head_ + index]; }

 private:
  const Entry* historyBegin() const { return storage_.data() + head_; }
  const Entry* historyEnd() const { return historyBegin() + count_; }
  void dropStale(double now);
  void append(const Entry& entry);

  std::optional<std::uint32_t> lastStamp_;
  double watchTime_ = 0;
  std::optional<double> offset_;

  // The history is the window [head_, head_ + count_) of storage that only
  // grows: old entries leave at the front, new ones join at the back, and
  // the window slides back to the start when it reaches the end. Once
  // warm, recording allocates nothing, and look-ups see one plain array.
  std::vector<Entry> storage_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  // Entries are in non-decreasing time order (always, for uptime stamps):
  // stale entries are then a prefix and look-ups can bisect.
  bool ordered_ = true;
};

}  // namespace tavrin
