/*
 * Feeds hand-written event sequences to a cursor tracker and checks which position it reports at
 * the end. Each case drives a new tracker through its own lambda, so no state passes between
 * cases. The first argument of every call is a sequence number, which orders events against our
 * own moves and queries; an empty expectation means the position must count as unknown.
 */
#include "support/GeometryPrinting.h"
#include "platform/x11/X11CursorTracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace tavrin {
namespace {

constexpr Point placedAt{100, 200};
constexpr Point elsewhere{640, 480};

struct Case {
  const char* name;
  std::function<void(X11CursorTracker&)> events;
  std::optional<Point> expected;
};

TEST(X11CursorTrackerTests, positionFollowsOwnMovesAndTheServersEvents) {
  const Case cases[] = {
      {"nothing known yet", [](X11CursorTracker&) {}, std::nullopt},
      {"own move still in flight", [](X11CursorTracker& t) { t.placed(10, placedAt); }, placedAt},
      {"own move reported with its place",
       [](X11CursorTracker& t) {
         t.placed(10, placedAt);
         t.rawMotion(10);
         t.motion(10, Point{101, 200});
       },
       Point{101, 200}},
      {"another device moved after ours, place unknown",
       [](X11CursorTracker& t) {
         t.placed(10, placedAt);
         t.rawMotion(10);
         t.motion(10, placedAt);
         // Our move accounts for one raw motion numbered 10. A second with the same number must
         // come from another device, so the confirmed place no longer holds.
         t.rawMotion(10);
       },
       std::nullopt},
      {"another device moved, then its place came",
       [](X11CursorTracker& t) {
         t.placed(10, placedAt);
         t.rawMotion(10);
         t.motion(10, placedAt);
         t.rawMotion(12);
         t.motion(12, elsewhere);
       },
       elsewhere},
      {"a warp by another client (motion event, no raw motion)",
       [](X11CursorTracker& t) {
         t.placed(10, placedAt);
         t.rawMotion(10);
         t.motion(10, placedAt);
         t.motion(11, elsewhere);
       },
       elsewhere},
      {"motion events not delivered where the pointer is",
       [](X11CursorTracker& t) {
         t.placed(10, placedAt);
         // The raw motion alone does not confirm the place: without a motion event the position
         // becomes unknown, although nobody else moved.
         t.rawMotion(10);
       },
       std::nullopt},
      {"events from before our move are covered by it",
       [](X11CursorTracker& t) {
         t.placed(10, placedAt);
         t.rawMotion(9);
         t.motion(9, elsewhere);
       },
       placedAt},
      {"a query answers for everything before it",
       [](X11CursorTracker& t) {
         t.placed(10, placedAt);
         t.rawMotion(10);
         t.rawMotion(11);
         t.queried(12, elsewhere);
       },
       elsewhere},
      {"raw motion after a query is someone else's",
       [](X11CursorTracker& t) {
         t.queried(12, elsewhere);
         // An equal number counts as later here, unlike after a move, because a query causes no
         // raw motion of its own.
         t.rawMotion(12);
       },
       std::nullopt},
      {"sequence numbers wrap",
       [](X11CursorTracker& t) {
         t.placed(0xffffffffu, placedAt);
         t.rawMotion(0xfffffffeu);
         t.rawMotion(0xffffffffu);
         t.motion(0xffffffffu, placedAt);
         // 0 follows 0xffffffff. A plain numeric comparison would take this event for an old one
         // and keep placedAt.
         t.rawMotion(0);
       },
       std::nullopt},
      {"forgotten when events stop",
       [](X11CursorTracker& t) {
         t.placed(10, placedAt);
         t.forget();
         t.motion(11, elsewhere);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    X11CursorTracker tracker;
    c.events(tracker);
    EXPECT_EQ(tracker.position(), c.expected);
  }
}

}  // namespace
}  // namespace tavrin
