#pragma once

#include "pointer/Point.h"

#include <cstdint>
#include <optional>

namespace tavrin {

// Where the X pointer is, known without asking the server: the position we
// last placed it at, corrected by the motion events the server reports on
// the root window. Every event carries the sequence number of the last
// request of ours the server had handled when it happened, which orders
// events against our own moves and queries.
//
// XInput2 raw motion comes for every pointer motion from any device, but
// says nothing about where the pointer went; motion events give the place,
// but reach the root window only when no client window under the pointer
// takes them. So: a raw motion that is not ours, not followed by a motion
// event, means "unknown". A move of ours whose raw motion came but whose
// motion event did not means motion events are not delivered where the
// pointer is, so a warp by another client (which makes no raw motion)
// would go unseen: unknown too. Unknown means the caller asks the server.
class X11CursorTracker {
 public:
  // Our own absolute motion request, with where the server will put the
  // pointer.
  void placed(std::uint32_t sequence, Point where);
  // The answer to a pointer query.
  void queried(std::uint32_t sequence, Point where);
  void rawMotion(std::uint32_t sequence);
  void motion(std::uint32_t sequence, Point root);
  // Events stop coming (deselected, reconnected).
  void forget();

  // Absent when only the server can tell.
  std::optional<Point> position() const;

 private:
  // True when `sequence` comes before our latest move or query, whose
  // absolute answer already covers it. 32-bit sequences wrap.
  bool superseded(std::uint32_t sequence) const;

  std::optional<Point> position_;
  std::uint32_t horizon_ = 0;
  bool ownRawPending_ = false;
  bool ownMotionPending_ = false;
  bool foreignRaw_ = false;
};

}  // namespace tavrin
