/*
 * Checks how a pointer poster turns input actions into mouse events on a recording platform. Aim
 * samples set a target and tick() moves the pointer towards it, while clicks, drags and relative
 * moves act as soon as they are handled. Stamped presses are placed where the pointer was at their
 * own moment, not where it is on arrival. The clock is a plain variable that the tests advance, so
 * glides, freezes and silences are exact. The last test replays one script with and without idle
 * ticks and expects the same events.
 */
#include "pointer/AimProjection.h"
#include "output/PointerPoster.h"
#include "support/RecordingPointerPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrin {
namespace {

using Event = test::RecordingPointerPlatform::Event;
using enum MouseEventType;

constexpr double tick = PointerPoster::tickInterval;

class PointerPosterTests : public ::testing::Test {
 protected:
  // Neutral settings, on which the expected points rest: 25 degrees to the side reaches the edge
  // of the display, and left and right are not swapped.
  PointerPosterTests() { poster.configure(1, 1, false, false); }

  void advance(double seconds) { now += seconds; }

  // Time moves on before each tick, so the first one already sees a full interval since the last
  // action.
  void ticks(int count) {
    for (int i = 0; i < count; ++i) {
      advance(tick);
      poster.tick();
    }
  }

  // An aim sample whose watch stamp runs in step with local time.
  void aim(double leftDegrees, double upDegrees) {
    // Angles travel as hundredths of a degree, so 10 degrees becomes 1000. Positive values point
    // left and up: aim(25, 0) lands on the left edge at x = 0.
    poster.handle(action::Aim{static_cast<std::int16_t>(std::lround(leftDegrees * 100)),
                              static_cast<std::int16_t>(std::lround(upDegrees * 100)), stampNow()});
  }

  // Milliseconds since the fixture's start plus 5000: a local time of 100.3 gives 5300. The
  // watch's clock thus differs from the local one, and the poster has to relate the two itself.
  std::uint32_t stampNow() const { return static_cast<std::uint32_t>(std::llround((now - 100.0) * 1000)) + 5000; }

  // Empties the record as it reads it, so each check sees only what was posted since the previous
  // call.
  std::vector<Event> takeEvents() { return std::exchange(platform.events, {}); }

  test::RecordingPointerPlatform platform;
  // Declared before the poster, which reads it through its clock function whenever it needs the
  // time.
  double now = 100.0;
  PointerPoster poster{platform, [this] { return now; }};
};

void expectNear(Point actual, Point expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST_F(PointerPosterTests, aimStart_placesPointerAtProjectedPointWithoutGlide) {
  aim(0, 10);
  EXPECT_TRUE(takeEvents().empty()) << "the move waits for the next tick";
  ticks(1);
  const auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, mouseMoved);
  // The centre of the 1440 by 900 display is (720, 450), and 25 degrees spans half its width, so
  // the scale is 720 / tan(25°), about 1544. Ten degrees up is then about 272.26 points, which
  // gives y = 177.74. The vertical axis uses the same scale as the horizontal one.
  expectNear(events[0].point, Point{720, 450 - std::tan(10 * std::numbers::pi / 180) * 720 / std::tan(25 * std::numbers::pi / 180)});
  expectNear(events[0].point, Point{720, 177.74}, 0.01);
}

TEST_F(PointerPosterTests, glide_stepsByFixedFactorAndSettlesWithoutTraffic) {
  aim(0, 0);
  ticks(1);
  takeEvents();
  advance(tick);
  aim(-10, 0);
  // Read from the poster instead of being computed, since samples after the first in a sequence
  // pass through a filter.
  const Point target = *poster.target();
  ASSERT_GT(target.x, 720);

  ticks(1);
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  // Each tick covers a fixed share of the remaining distance, so the steps shrink until they are
  // too small to post.
  EXPECT_NEAR(events[0].point.x, 720 + (target.x - 720) * PointerPoster::glideFactor, 1e-9);

  ticks(20);
  events = takeEvents();
  ASSERT_FALSE(events.empty());
  ASSERT_LT(events.size(), 20u) << "steps of 0.05 points or less are not posted";
  EXPECT_NEAR(events.back().point.x, target.x, 0.05);
  // With these, 26 ticks or about 217 ms have passed since the sample. That is below the 0.3 s of
  // silence that ends an aim, so the quiet comes from having settled.
  ticks(5);
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(PointerPosterTests, aimAfterGap_restartsWithoutGlideAtTheNewPoint) {
  aim(0, 0);
  ticks(3);
  // No tick runs in this gap, so the poster has to notice it from the arrival time of the next
  // sample alone.
  advance(0.31);
  takeEvents();
  aim(25, 0);
  EXPECT_EQ(poster.target(), (Point{0, 450})) << "first filtered value equals the projection";
  ticks(1);
  const auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  expectNear(events[0].point, Point{0, 450});
}

TEST_F(PointerPosterTests, timedClick_freezesPointerFor80Milliseconds) {
  aim(0, 0);
  ticks(1);
  poster.handle(action::TimedClick{false, stampNow()});
  takeEvents();
  advance(0.001);
  // Arrives during the freeze and must not be lost: the first tick after the freeze moves the
  // pointer for it.
  aim(-10, 0);
  ticks(9);  // 75 ms: still frozen
  EXPECT_TRUE(takeEvents().empty());
  ticks(1);  // 83 ms
  EXPECT_EQ(takeEvents().size(), 1u);
}

TEST_F(PointerPosterTests, timedClick_happensWhereThePointerWasAtItsStamp) {
  aim(0, 0);
  // Taken while the aim is at the centre. The click arrives ten more samples later, so the poster
  // must look back through its own record of positions.
  const std::uint32_t clickedAt = stampNow();
  ticks(1);
  for (int i = 0; i < 10; ++i) {
    aim(-20, 0);
    ticks(1);
  }
  ASSERT_GT(platform.cursor->x, 900) << "the pointer has moved on";
  takeEvents();

  poster.handle(action::TimedClick{true, clickedAt});
  const Point centre{720, 450};
  // The pointer is first moved back to the recorded place, so that the press and the release both
  // land there.
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{mouseMoved, centre, MouseButton::left},
                                              {rightMouseDown, centre, MouseButton::right},
                                              {rightMouseUp, centre, MouseButton::right}}));
}

TEST_F(PointerPosterTests, timedClickBeforeAnyAim_clicksAtBoundedCursorPosition) {
  platform.cursor = Point{2000, 50};
  poster.handle(action::Move{0, 0});  // loads the display list
  takeEvents();
  // The move above brought the cursor inside the display, so it is put outside again. The display
  // is 1440 points wide, and x = 2000 is therefore pulled back to 1439, the last point inside.
  platform.cursor = Point{2000, 50};
  poster.handle(action::TimedClick{false, 123});
  const Point edge{1439, 50};
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{mouseMoved, edge, MouseButton::left},
                                              {leftMouseDown, edge, MouseButton::left},
                                              {leftMouseUp, edge, MouseButton::left}}));
}

TEST_F(PointerPosterTests, dragStart_needsRecentAimAndNoHeldDrag) {
  poster.handle(action::DragStart{1});
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_FALSE(poster.dragging());

  aim(0, 0);
  ticks(1);
  takeEvents();
  poster.handle(action::DragStart{stampNow()});
  const Point centre{720, 450};
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{mouseMoved, centre, MouseButton::left},
                                              {leftMouseDown, centre, MouseButton::left}}));
  EXPECT_TRUE(poster.dragging());
  // The button is already down, so a second start must not press it again.
  poster.handle(action::DragStart{stampNow()});
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(PointerPosterTests, dragEnd_postsDraggedDraggedUpAtRewoundPoint) {
  poster.handle(action::DragEnd{1});
  EXPECT_TRUE(takeEvents().empty()) << "no drag held";

  aim(0, 0);
  ticks(1);
  poster.handle(action::DragStart{stampNow()});
  // Gets past the freeze that follows the start of a drag, so that the ticks below can move the
  // pointer.
  advance(0.05);
  aim(-10, 0);
  ticks(3);
  const auto moves = takeEvents();
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().type, leftMouseDragged) << "moves while dragging are drags";

  poster.handle(action::DragEnd{stampNow()});
  const auto events = takeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, leftMouseDragged);
  EXPECT_EQ(events[1].type, leftMouseDragged);
  EXPECT_EQ(events[2].type, leftMouseUp);
  // The drag is brought to the release point before the button goes up there.
  EXPECT_EQ(events[0].point, events[2].point);
  EXPECT_EQ(events[1].point, events[2].point);
  EXPECT_FALSE(poster.dragging());
}

TEST_F(PointerPosterTests, silenceOfThreeTenthsOfASecond_releasesDragAtCursor) {
  aim(0, 0);
  ticks(1);
  poster.handle(action::DragStart{stampNow()});
  takeEvents();
  // Set by hand to a place the aim never pointed at, so the release shows whether it used the
  // cursor or the last target.
  platform.cursor = Point{10, 20};
  // With the tick already taken, this makes 0.3 s less one tick since the aim. The next advance
  // makes it 0.3 s plus one tick, so rounding cannot decide either check.
  advance(0.3 - 2 * tick);
  poster.tick();
  EXPECT_TRUE(takeEvents().empty());
  advance(2 * tick);
  poster.tick();
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{leftMouseUp, Point{10, 20}, MouseButton::left}}));
  EXPECT_FALSE(poster.target().has_value());
  EXPECT_FALSE(poster.wantsTicks());
  ticks(5);
  EXPECT_TRUE(takeEvents().empty()) << "the pointer stays where it is";
}

class ClearingActionTests : public PointerPosterTests, public ::testing::WithParamInterface<InputAction> {};

// Both actions must let go of the button and forget the aim in one call, without waiting for a
// tick.
TEST_P(ClearingActionTests, releasesDragAndDropsAim) {
  aim(0, 0);
  ticks(1);
  poster.handle(action::DragStart{stampNow()});
  takeEvents();
  poster.handle(GetParam());
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{leftMouseUp, Point{720, 450}, MouseButton::left}}));
  EXPECT_FALSE(poster.dragging());
  EXPECT_FALSE(poster.target().has_value());
  EXPECT_FALSE(poster.wantsTicks());
}

INSTANTIATE_TEST_SUITE_P(CenterAndReleaseAll, ClearingActionTests,
                         ::testing::Values(InputAction(action::Center{}), InputAction(action::ReleaseAll{})));

TEST_F(PointerPosterTests, clear_withoutDrag_postsNothing) {
  aim(0, 0);
  // The sample has set a target that no tick has acted on yet. Clearing must drop it, or the ticks
  // below would still move the pointer.
  poster.clear();
  ticks(3);
  EXPECT_TRUE(platform.events.empty());
  EXPECT_TRUE(platform.scrolls.empty());
}

TEST_F(PointerPosterTests, plainClicks_happenAtCursorUnbounded) {
  platform.cursor = Point{5000, -3};
  // Unlike stamped clicks, these post no move and do not pull the position into a display.
  poster.handle(action::LeftClick{});
  poster.handle(action::RightClick{});
  const Point at{5000, -3};
  EXPECT_EQ(takeEvents(), (std::vector<Event>{{leftMouseDown, at, MouseButton::left},
                                              {leftMouseUp, at, MouseButton::left},
                                              {rightMouseDown, at, MouseButton::right},
                                              {rightMouseUp, at, MouseButton::right}}));
  platform.cursor.reset();
  poster.handle(action::LeftClick{});
  EXPECT_EQ(takeEvents().front().point, (Point{0, 0})) << "unreadable cursor falls back to the origin";
}

// A move may cross into another display, but must end on a point that one of them covers. The
// second display is taller: from (1000, 890) a step of 45 down is stopped at 899, although y = 935
// would exist further right. The far edges are exclusive, so the last point is (3359, 1079).
TEST_F(PointerPosterTests, move_isBoundedToTheUnionOfDisplays) {
  platform.displayList = std::vector<Rect>{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  struct Case {
    Point cursor;
    action::Move move;
    Point expected;
  };
  const Case cases[] = {
      {{1430, 10}, {45, 0}, {1475, 10}},
      {{1000, 890}, {0, 45}, {1000, 899}},
      {{3350, 1070}, {45, 45}, {3359, 1079}},
      {{5, 5}, {-45, -45}, {0, 0}},
  };
  for (const auto& c : cases) {
    platform.cursor = c.cursor;
    poster.handle(c.move);
    EXPECT_EQ(takeEvents(), (std::vector<Event>{{mouseMoved, c.expected, MouseButton::left}}));
  }
}

TEST_F(PointerPosterTests, relativePlatform_takesMovesAsRelativeMotionButPlacesAimAndClicks) {
  platform.relativeMotion = true;
  platform.cursor = Point{5000, 5000};  // where it last placed the pointer, off every display
  poster.handle(action::Move{45, -45});
  poster.handle(action::Move{-3, 2});
  EXPECT_EQ(platform.relativeMoves, (std::vector<Vector>{{45, -45}, {-3, 2}})) << "unbounded: the compositor bounds";
  EXPECT_TRUE(takeEvents().empty());

  aim(0, 0);
  ticks(1);
  poster.handle(action::TimedClick{false, stampNow()});
  const auto events = takeEvents();
  // One placement from the tick, then a move, a press and a release from the click.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, mouseMoved);
  EXPECT_EQ(events[2].type, leftMouseDown);
  EXPECT_EQ(platform.relativeMoves.size(), 2u);
}

// Where the compositor moved the pointer (relative moves on uinput or the
// portal) nobody knows where it is: a stamped click presses where it is,
// without placing it first at the last aim or the screen's centre.
TEST_F(PointerPosterTests, stampedPressAfterRelativeMoves_whereThePointerCannotBeRead_movesNothing) {
  platform.relativeMotion = true;
  platform.placedOnly = true;
  platform.cursor = Point{720, 450};  // what such a platform answers: its last placement
  struct Case {
    bool aimFirst;
    InputAction press;
  };
  const Case cases[] = {
      {false, action::TimedClick{false, 1}},
      {true, action::TimedClick{true, 1}},
      {true, action::DragStart{1}},
  };
  for (const auto& c : cases) {
    // The cases share one poster, so the aim and any drag of the previous case are dropped first.
    poster.clear();
    if (c.aimFirst) {
      aim(10, 5);
      ticks(2);
      advance(0.5);  // a pause: the aim is over
      poster.tick();
    }
    poster.handle(action::Move{30, -20});
    takeEvents();
    const Point here = *platform.cursor;
    auto press = c.press;
    // The stamps in the table are overwritten here, because the right value is known only after
    // the case has advanced the clock.
    if (auto* click = std::get_if<action::TimedClick>(&press)) click->timestamp = stampNow();
    if (auto* drag = std::get_if<action::DragStart>(&press)) drag->timestamp = stampNow();
    poster.handle(press);
    const auto events = takeEvents();
    for (const auto& event : events) {
      EXPECT_NE(event.type, mouseMoved) << "aim first " << c.aimFirst;
      EXPECT_EQ(event.point, here) << "aim first " << c.aimFirst;
    }
    if (std::holds_alternative<action::TimedClick>(press)) {
      EXPECT_EQ(events.size(), 2u) << "aim first " << c.aimFirst;
    } else {
      // A drag is refused outright, while a click is still allowed at the unknown place.
      EXPECT_TRUE(events.empty()) << "no drag starts where the pointer is not known";
    }
  }
}

// A pause in aiming leaves the pointer where the last aim put it: a click
// or a drag whose moment falls in the pause lands there, also when it
// arrives after the next aim sample; on a platform that reads the pointer
// and on one that only knows where it placed it.
TEST_F(PointerPosterTests, pressStampedInAPause_landsAtTheRestPoint) {
  enum class Press { click, dragBeforeAim, dragAfterAim };
  struct Case {
    bool placedOnly;
    Press press;
  };
  const Case cases[] = {
      {false, Press::click}, {true, Press::click},         {false, Press::dragBeforeAim},
      {true, Press::dragBeforeAim}, {false, Press::dragAfterAim}, {true, Press::dragAfterAim},
  };
  const Point rest{720, 450};
  for (const auto& c : cases) {
    poster.clear();
    platform.placedOnly = c.placedOnly;
    platform.relativeMotion = c.placedOnly;
    aim(0, 0);
    ticks(3);
    // The previous case left the pointer to the right. A fresh aim after clear() starts without a
    // glide, so it is back at the centre before the pause begins.
    ASSERT_EQ(platform.cursor, rest);
    // Longer than the 0.3 s of silence, so the tick below ends the aim while the pointer stays
    // put.
    advance(0.5);
    poster.tick();
    takeEvents();
    // The press is stamped inside the pause but handled 50 ms later, before or after the new
    // sample depending on the case.
    const std::uint32_t pressedAt = stampNow();
    advance(0.05);
    if (c.press == Press::dragBeforeAim) poster.handle(action::DragStart{pressedAt});
    aim(-20, 0);  // a new aim, far to the right; it moves at the next tick
    if (c.press == Press::click) poster.handle(action::TimedClick{false, pressedAt});
    if (c.press == Press::dragAfterAim) poster.handle(action::DragStart{pressedAt});
    auto events = takeEvents();
    // Searches for the press because a move to the rest point may be posted before it.
    const auto down = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.type == leftMouseDown; });
    ASSERT_NE(down, events.end()) << int(c.press) << " " << c.placedOnly;
    EXPECT_EQ(down->point, rest) << int(c.press) << " " << c.placedOnly;
    if (c.press != Press::click) {
      EXPECT_TRUE(poster.dragging()) << int(c.press) << " " << c.placedOnly;
      advance(0.05);  // past the freeze after a drag starts
      aim(-20, 0);
      ticks(3);
      events = takeEvents();
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back().type, leftMouseDragged) << "the drag goes on with the aim";
      EXPECT_GT(events.back().point.x, rest.x);
    }
  }
}

TEST_F(PointerPosterTests, displayList_isReadAtMostOncePerSecond) {
  poster.handle(action::Move{1, 1});
  advance(0.5);
  poster.handle(action::Move{1, 1});
  EXPECT_EQ(platform.displayListQueries, 1);
  // One full second after the first reading. The list is read again at exactly that age, while at
  // half a second the stored one still served.
  advance(0.5);
  poster.handle(action::Move{1, 1});
  EXPECT_EQ(platform.displayListQueries, 2);
}

TEST_F(PointerPosterTests, displayList_failureBoundsToMainDisplayAndEmptyListDisablesBounding) {
  platform.displayList = std::unexpected(PointerPlatform::DisplayListError{7});
  platform.mainDisplay = Rect{0, 0, 800, 600};
  poster.handle(action::Move{0, 0});
  EXPECT_EQ(poster.displays(), (std::vector<Rect>{Rect{0, 0, 800, 600}}));
  platform.cursor = Point{900, 700};
  // Less than a second, so the bounds taken from the main display after the failed reading are
  // still in use: (901, 701) becomes (799, 599).
  advance(0.1);
  poster.handle(action::Move{1, 1});
  EXPECT_EQ(takeEvents().back().point, (Point{799, 599}));

  platform.displayList = std::vector<Rect>{};
  // Makes the stored list old enough to be read again. The empty list replaces the fallback, and
  // the move then lands unbounded at (5001, 5001).
  advance(1);
  platform.cursor = Point{5000, 5000};
  poster.handle(action::Move{1, 1});
  EXPECT_EQ(takeEvents().back().point, (Point{5001, 5001}));
}

// With a sink, mouse events go there instead of to the platform. Scrolls have no place in its
// signature and still reach the platform directly. The two events are the press and the release of
// one click.
TEST_F(PointerPosterTests, eventSink_takesMouseEventsButNotScrolls) {
  std::vector<Event> sunk;
  PointerPoster sinking(platform, [this] { return now; },
                        [&](MouseEventType type, Point point, MouseButton button) {
                          sunk.push_back({type, point, button});
                        });
  sinking.handle(action::LeftClick{});
  sinking.handle(action::Scroll{-40});
  EXPECT_EQ(sunk.size(), 2u);
  EXPECT_TRUE(platform.events.empty());
  EXPECT_EQ(platform.scrolls, (std::vector<std::int32_t>{-40}));
}

TEST_F(PointerPosterTests, configure_appliesToLaterAimSequences) {
  poster.configure(3, 1, true, false);
  aim(-5, 0);  // inverted: right of centre becomes left
  // The first setting, 3, divides the 25 degrees that reach the edge, so 5 degrees moves the
  // pointer about 430 points instead of 135. With the direction swapped, it lands near x = 290.
  const double expected = 720 - std::tan(5 * std::numbers::pi / 180) * 720 / std::tan(25.0 / 3 * std::numbers::pi / 180);
  EXPECT_NEAR(poster.target()->x, expected, 1e-9);
}

// The queue lets the 120 Hz timer sleep whenever wantsTicks() is false. The
// same script, ticked always or only while wanted, must post the same events.
TEST(PointerPosterIdleTimerTests, sleepingTimer_changesNoEvent) {
  struct Step {
    double at;
    std::optional<InputAction> action;
  };
  // Stamps are the script's own times in milliseconds, so 1.2 becomes 1200.
  auto stamp = [](double at) { return static_cast<std::uint32_t>(std::llround(at * 1000)); };
  std::vector<Step> script;
  for (double at = 1.0; at < 1.5; at += 0.02) {
    const auto sweep = static_cast<std::int16_t>(std::lround((at - 1.0) * 4000));
    script.push_back({at, action::Aim{static_cast<std::int16_t>(-500 + sweep), 300, stamp(at)}});
  }
  script.push_back({1.2, action::DragStart{stamp(1.2)}});
  script.push_back({1.45, action::DragEnd{stamp(1.4)}});
  script.push_back({2.5, action::Move{10, -4}});
  script.push_back({3.0, action::TimedClick{true, stamp(2.0)}});
  for (double at = 4.0; at < 4.2; at += 0.03) script.push_back({at, action::Aim{800, -200, stamp(at)}});
  script.push_back({4.1, action::DragStart{stamp(4.1)}});  // released by the silence after 4.2
  script.push_back({6.0, action::LeftClick{}});

  // Replays the script against a fresh poster and clock for seven seconds, which is 840 possible
  // ticks. With sleepWhenIdle set, a tick runs only if the last call to the poster left it wanting
  // one.
  auto run = [&](bool sleepWhenIdle, int& tickCount) {
    test::RecordingPointerPlatform platform;
    double now = 0;
    PointerPoster poster(platform, [&] { return now; });
    std::size_t next = 0;
    bool ticking = false;
    for (int i = 1; i <= 7 * 120; ++i) {
      const double tickAt = i * PointerPoster::tickInterval;
      while (next < script.size() && script[next].at <= tickAt) {
        now = script[next].at;
        poster.handle(*script[next++].action);
        // Asked after every action as well as after every tick: an action can wake a sleeping
        // timer, and a tick can find that nothing is left to do.
        ticking = poster.wantsTicks();
      }
      now = tickAt;
      if (!sleepWhenIdle || ticking) {
        poster.tick();
        ++tickCount;
        ticking = poster.wantsTicks();
      }
    }
    return platform.events;
  };
  int alwaysTicks = 0;
  int sleepyTicks = 0;
  const auto always = run(false, alwaysTicks);
  const auto sleepy = run(true, sleepyTicks);
  // Two empty recordings would also be equal, so the script must have produced a real number of
  // events.
  ASSERT_GT(always.size(), 20u);
  EXPECT_EQ(sleepy, always);
  // The run that always ticks counts 840, so the other must stay below 280. Without this check, a
  // wantsTicks() that always answered true would pass.
  EXPECT_LT(sleepyTicks, alwaysTicks / 3);
}

}  // namespace
}  // namespace tavrin
