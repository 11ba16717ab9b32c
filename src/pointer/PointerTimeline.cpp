#include "pointer/PointerTimeline.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

// 1.5 s at 120 Hz is about 181 entries: with room for 512, the window
// slides back once in some 330 records.
constexpr std::size_t initialCapacity = 512;
constexpr double futureTolerance = 0.05;
constexpr double millisecondsPerSecond = 1000;
// A walk back over this many entries (133 ms at 120 Hz) costs about what
// a galloping search does.
constexpr std::ptrdiff_t linearProbes = 16;

using Entry = PointerTimeline::Entry;

// The last entry of [first, last) not after `time`, assuming the range is
// in time order; null if every entry is after it. Rewinds mostly reach a
// few ticks back: a short walk from the newest end, then galloping steps
// to bracket the answer, then bisection of the bracket.
const Entry* lastNotAfter(const Entry* first, const Entry* last, double time) {
  const Entry* high = last;  // everything from here on is after `time`
  const Entry* const walkEnd = last - std::min<std::ptrdiff_t>(last - first, linearProbes);
  while (high != walkEnd) {
    --high;
    if (high->time <= time) {
      return high;
    }
  }
  const Entry* low = first;
  for (std::ptrdiff_t step = 2; step < high - first; step *= 2) {
    const Entry* probe = high - step;
    if (probe->time <= time) {
      low = probe + 1;
      break;
    }
    high = probe;
  }
  while (low < high) {
    const Entry* middle = low + (high - low) / 2;
    if (middle->time <= time) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low == first ? nullptr : low - 1;
}

// The same for a range in no particular order: a plain walk back.
const Entry* lastNotAfterUnordered(const Entry* first, const Entry* last, double time) {
  while (last != first) {
    --last;
    if (last->time <= time) {
      return last;
    }
  }
  return nullptr;
}

}  // namespace

void PointerTimeline::reset() {
  lastStamp_.reset();
  watchTime_ = 0;
  offset_.reset();
  head_ = 0;
  count_ = 0;
  ordered_ = true;
}

double PointerTimeline::sample(std::uint32_t stamp, double arrived) {
  double dt = 0;
  if (!lastStamp_) {
    watchTime_ = stamp / millisecondsPerSecond;
  } else {
    // Unsigned difference: a watch counter that wraps continues smoothly.
    dt = static_cast<std::uint32_t>(stamp - *lastStamp_) / millisecondsPerSecond;
    watchTime_ += dt;
  }
  lastStamp_ = stamp;
  // Smallest delay seen: the least-delayed sample fixes the offset. A
  // non-finite arrival time says nothing about it.
  const double delay = arrived - watchTime_;
  if (std::isfinite(delay) && (!offset_ || delay < *offset_)) {
    offset_ = delay;
  }
  return dt;
}

void PointerTimeline::record(Point point, double time) {
  if (!std::isfinite(time) || !std::isfinite(point.x) || !std::isfinite(point.y)) {
    return;
  }
  dropStale(time);
  append(Entry{time, point});
}

void PointerTimeline::dropStale(double now) {
  const auto stale = [now](const Entry& entry) { return now - entry.time > historySpan; };
  if (ordered_) {
    while (count_ > 0 && stale(storage_[head_])) {
      ++head_;
      --count_;
    }
  } else {
    // Out-of-order times (never from a monotonic clock): sweep the whole
    // history, keeping the order of what remains.
    const auto first = storage_.begin() + static_cast<std::ptrdiff_t>(head_);
    const auto kept = std::remove_if(first, first + static_cast<std::ptrdiff_t>(count_), stale);
    count_ = static_cast<std::size_t>(kept - first);
    ordered_ = std::is_sorted(historyBegin(), historyEnd(),
                              [](const Entry& a, const Entry& b) { return a.time < b.time; });
  }
  if (count_ == 0) {
    head_ = 0;
  }
}

void PointerTimeline::append(const Entry& entry) {
  if (head_ + count_ == storage_.size()) {
    // Slide the window back to the start, or grow while the history fills
    // more than half of the storage, so that slides stay rare.
    if (count_ * 2 > storage_.size() || storage_.empty()) {
      std::vector<Entry> grown(std::max(initialCapacity, storage_.size() * 2));
      std::copy(historyBegin(), historyEnd(), grown.begin());
      storage_.swap(grown);
    } else {
      std::copy(historyBegin(), historyEnd(), storage_.begin());
    }
    head_ = 0;
  }
  if (count_ > 0 && entry.time < storage_[head_ + count_ - 1].time) {
    ordered_ = false;
  }
  storage_[head_ + count_] = entry;
  ++count_;
}

std::optional<Point> PointerTimeline::point(std::uint32_t stamp, double now) const {
  if (!lastStamp_ || !offset_) {
    return std::nullopt;
  }
  // Signed difference: stamps up to about 24.8 days either side of the
  // latest sample map correctly.
  const auto ahead = static_cast<std::int32_t>(stamp - *lastStamp_);
  const double local = ahead / millisecondsPerSecond + watchTime_ + *offset_;
  const double age = now - local;
  // Negated so that a NaN age counts as out of range.
  if (age < -futureTolerance || !(age < historySpan) || count_ == 0) {
    return std::nullopt;
  }
  // The newest entry not after the stamp's time, else the oldest; no
  // interpolation.
  const Entry* found = ordered_ ? lastNotAfter(historyBegin(), historyEnd(), local)
                                : lastNotAfterUnordered(historyBegin(), historyEnd(), local);
  return found ? found->point : historyBegin()->point;
}

}  // namespace tavrin
