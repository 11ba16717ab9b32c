#include "output/PointerTimeline.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

constexpr std::size_t initialCapacity = 256;  // 1.5 s at 120 Hz is about 181
constexpr double futureTolerance = 0.05;
constexpr double millisecondsPerSecond = 1000;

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
    while (count_ > 0 && stale(ring_[head_])) {
      head_ = slot(1);
      --count_;
    }
    return;
  }
  // Out-of-order times (never from a monotonic clock): compact the whole
  // ring, keeping the order of what remains.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Entry entry = ring_[slot(i)];
    if (!stale(entry)) {
      ring_[slot(kept++)] = entry;
    }
  }
  count_ = kept;
  ordered_ = true;
  for (std::size_t i = 1; i < count_; ++i) {
    if (ring_[slot(i)].time < ring_[slot(i - 1)].time) {
      ordered_ = false;
      break;
    }
  }
}

void PointerTimeline::append(const Entry& entry) {
  if (count_ == ring_.size()) {
    std::vector<Entry> grown(std::max(initialCapacity, ring_.size() * 2));
    for (std::size_t i = 0; i < count_; ++i) {
      grown[i] = ring_[slot(i)];
    }
    ring_.swap(grown);
    head_ = 0;
  }
  if (count_ > 0 && entry.time < ring_[slot(count_ - 1)].time) {
    ordered_ = false;
  }
  ring_[slot(count_)] = entry;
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
  if (age < -futureTolerance || !(age < historySpan)) {
    return std::nullopt;
  }
  return pointAtOrBefore(local);
}

// The newest entry not after `time`, else the oldest; no interpolation.
std::optional<Point> PointerTimeline::pointAtOrBefore(double time) const {
  if (count_ == 0) {
    return std::nullopt;
  }
  if (ordered_) {
    // Entries not after `time` form a prefix; find its end by bisection.
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (ring_[slot(middle)].time <= time) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return ring_[slot(low == 0 ? 0 : low - 1)].point;
  }
  for (std::size_t i = count_; i > 0; --i) {
    if (ring_[slot(i - 1)].time <= time) {
      return ring_[slot(i - 1)].point;
    }
  }
  return ring_[head_].point;
}

}  // namespace tavrin
