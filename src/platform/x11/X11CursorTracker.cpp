/*
 * Turns sequence-stamped events into a cursor position or "unknown", with `horizon_` holding the
 * number of the request that last set the position absolutely.
 */
#include "platform/x11/X11CursorTracker.h"

namespace tavrin {

void X11CursorTracker::placed(std::uint32_t sequence, Point where) {
  position_ = where;
  horizon_ = sequence;
  ownRawPending_ = true;
  ownMotionPending_ = true;
  foreignRaw_ = false;
}

void X11CursorTracker::queried(std::uint32_t sequence, Point where) {
  position_ = where;
  horizon_ = sequence;
  ownRawPending_ = false;
  ownMotionPending_ = false;
  foreignRaw_ = false;
}

bool X11CursorTracker::superseded(std::uint32_t sequence) const {
  // The signed difference keeps the order across a wrap: with `horizon_` 2, sequence 0xFFFFFFFF
  // gives -3 and counts as earlier.
  return static_cast<std::int32_t>(sequence - horizon_) < 0;
}

void X11CursorTracker::rawMotion(std::uint32_t sequence) {
  if (!position_ || superseded(sequence)) {
    return;
  }
  // The server makes our move's raw motion while handling our request, so
  // it is the first one stamped with that request's number.
  if (ownRawPending_ && sequence == horizon_) {
    ownRawPending_ = false;
    return;
  }
  foreignRaw_ = true;
}

void X11CursorTracker::motion(std::uint32_t sequence, Point root) {
  if (!position_ || superseded(sequence)) {
    return;
  }
  if (sequence == horizon_) {
    ownMotionPending_ = false;
  }
  position_ = root;
  foreignRaw_ = false;
}

void X11CursorTracker::forget() {
  position_.reset();
}

std::optional<Point> X11CursorTracker::position() const {
  // Until our own raw motion has been read, the placed position stands; afterwards it stands only
  // if the motion event came too.
  if (foreignRaw_ || (!ownRawPending_ && ownMotionPending_)) {
    return std::nullopt;
  }
  return position_;
}

}  // namespace tavrin
