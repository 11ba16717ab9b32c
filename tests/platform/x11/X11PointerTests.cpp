/*
 * Runs the X11 pointer platform against a private X server and checks the result through a second
 * client. Most tests post actions to the poster, whose queue turns them into XTest input, and then
 * read the pointer or the delivered events back through the probe. The last two tests call the
 * platform directly, to see what it returns without XTest or without a server. Posting does not
 * wait for the server, so tests drain the queue or wait on the probe before they compare. Tests
 * that watch events discard the old ones first, and those that aim repeatedly pause so that each
 * aim starts afresh.
 */
#include "pointer/AimProjection.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "pointer/DisplayBoundsLimiter.h"
#include "support/GeometryPrinting.h"
#include "platform/x11/X11PointerPlatform.h"
#include "platform/x11/X11Probe.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::X11Probe;
using Kind = X11Probe::PointerEvent::Kind;

constexpr Rect displayA{0, 0, 1440, 900};
constexpr Rect displayB{1440, 0, 1920, 1080};
const std::vector<Rect> bothDisplays{displayA, displayB};

::testing::AssertionResult near(std::optional<Point> actual, Point expected, double tolerance = 1.0) {
  if (!actual) {
    return ::testing::AssertionFailure() << "no pointer position";
  }
  // Each axis is compared on its own and the limit itself passes: at the default of 1, an offset
  // of (1, 1) is near. A tolerance of 0 demands the exact position.
  if (std::abs(actual->x - expected.x) <= tolerance && std::abs(actual->y - expected.y) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ::testing::PrintToString(*actual) << " is not within " << tolerance
                                       << " of " << ::testing::PrintToString(expected);
}

// A 3360x1080 screen split, as a laptop beside a taller external display:
// A (primary) 1440x900 at the origin and B 1920x1080 to its right. Below A
// lies a strip that belongs to no display though the X screen covers it.
class X11PointerTests : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb.setMonitors({{"A", 0, 0, 1440, 900, true}, {"B", 1440, 0, 1920, 1080, false}});
    probe = std::make_unique<X11Probe>(xvfb.display());
    // The poster gets a factory, not a finished platform. The lambda holds its own copy of the
    // display name, so it does not depend on the fixture's when it runs.
    poster = std::make_unique<CoreGraphicsMouseEventPoster>(
        [display = xvfb.display()] { return std::make_unique<X11PointerPlatform>(display); });
    // These are the values aimPoint passes to the projection. Change them in one place only and
    // the expected positions no longer match what the poster does.
    poster->configure(1, 1, false, false);
  }

  // Waits until the poster's queue has run everything posted so far.
  void drain() {
    poster->inspect([](const PointerPoster&) {});
  }

  // The watch clock, here in step with local time.
  static std::uint32_t stampNow() {
    // The cast keeps the low 32 bits of the millisecond count, so a stamp wraps to 0 after about
    // 49.7 days.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }

  // Aim samples at about the watch's rate, held at one angle.
  void aimFor(double leftDegrees, double upDegrees, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      // Angles travel as whole hundredths of a degree: -40 becomes -4000. The 16-bit field ends
      // near 327 degrees either way, far beyond the angles used here.
      poster->post(action::Aim{static_cast<std::int16_t>(std::lround(leftDegrees * 100)),
                               static_cast<std::int16_t>(std::lround(upDegrees * 100)), stampNow()});
      // At 8 ms a sample, a call of 250 ms posts about 30 of them.
      std::this_thread::sleep_for(8ms);
    }
  }

  // Where an aim at these angles should land: projected onto the main
  // display, then kept on the displays.
  static Point aimPoint(double leftDegrees, double upDegrees) {
    const Point projected = AimProjection::point(leftDegrees, upDegrees, displayA, 1, 1, false, false);
    // The zero vector says that no movement led to the point, so only the position decides which
    // display keeps it.
    return DisplayBoundsLimiter::target(projected, Vector{}, bothDisplays);
  }

  // Members are destroyed in reverse order: the poster goes first, then the probe, and the server
  // last, so neither client loses its display during an ordinary teardown.
  test::XvfbServer xvfb;
  std::unique_ptr<X11Probe> probe;
  std::unique_ptr<CoreGraphicsMouseEventPoster> poster;
};

TEST_F(X11PointerTests, platform_listsMonitorsWithPrimaryAsMainDisplay) {
  X11PointerPlatform platform(xvfb.display());
  const auto displays = platform.activeDisplays(PointerPlatform::displayCapacity);
  ASSERT_TRUE(displays.has_value());
  // The comparison covers the order too: A, then B.
  EXPECT_EQ(*displays, bothDisplays);
  EXPECT_EQ(platform.mainDisplayBounds(), displayA);

  // A capacity of 1 cuts the list short and is not an error; the entry that stays is the first
  // one, A.
  const auto first = platform.activeDisplays(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, std::vector<Rect>{displayA});

  // The primary monitor is the main display wherever it is listed.
  xvfb.setMonitors({{"C", 0, 0, 1440, 900, false}, {"D", 1440, 0, 1920, 1080, true}});
  EXPECT_EQ(platform.mainDisplayBounds(), displayB);
}

TEST_F(X11PointerTests, relativeMove_isKeptOnTheDisplays) {
  struct Case {
    const char* name;
    Point start;
    action::Move move;
    Point expected;
  };
  // The first case stays on a display: (1400 + 100, 100 + 900) is on B. The second reaches (1000,
  // 1000), below A, and returns to A's last row, 899. The third reaches (1435, 990), which is 91
  // rows from A but only 5 columns from B, so it goes to B's first column, 1440. B ends at 1440 +
  // 1920 = 3360, which makes 3359 its last column.
  const Case cases[] = {
      {"across into B", {1400, 100}, {100, 900}, {1500, 1000}},
      {"into the strip below A", {1000, 800}, {0, 200}, {1000, 899}},
      {"from A's corner into the strip, nearer B", {1430, 890}, {5, 100}, {1440, 990}},
      {"past B's right edge", {3000, 500}, {1000, 0}, {3359, 500}},
      {"past the top-left corner", {100, 100}, {-500, -500}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probe->warp(c.start);
    // A relative move is only as exact as its start, so a failed warp ends the test here and is
    // not mistaken for a wrong move.
    ASSERT_TRUE(near(probe->pointer(), c.start));
    poster->post(c.move);
    drain();
    // waitForPointer is content within a pixel; the tolerance of 0 is what demands the exact one.
    EXPECT_TRUE(near(probe->waitForPointer(c.expected), c.expected, 0));
  }
}

TEST_F(X11PointerTests, aim_landsPointerAtProjectedPoint) {
  struct Case {
    const char* name;
    double left;
    double up;
  };
  const Case cases[] = {
      {"straight ahead: centre of A", 0, 0},
      {"left and up, on A", 10, 5},
      {"far right: on B", -40, 0},
      {"far down: held at A's bottom edge", 0, -40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expectation comes from the same projection and limiter code, so this test shows that the
    // result reaches the screen. The two checks after the loop pin that code to fixed numbers.
    const Point expected = aimPoint(c.left, c.up);
    aimFor(c.left, c.up, 250ms);
    EXPECT_TRUE(near(probe->waitForPointer(expected), expected));
    // A pause longer than 0.3 s: the next case starts a new aim sequence.
    std::this_thread::sleep_for(350ms);
  }
  // 2015.6 lies beyond A's right edge at 1440. Without this check, a projection that stayed on A
  // would let the far-right case pass without ever reaching B.
  EXPECT_NEAR(aimPoint(-40, 0).x, 2015.6, 0.1) << "the far-right case must project beyond A";
  // 899 is A's last row, so the downward aim was held at the edge and did not enter the strip
  // below.
  EXPECT_EQ(aimPoint(0, -40).y, 899);
}

TEST_F(X11PointerTests, timedClick_isDeliveredWhereThePointerWasAtItsStamp) {
  const Point first = aimPoint(0, 0);
  const Point second = aimPoint(-30, 10);
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right ? "right" : "left");
    aimFor(0, 0, 250ms);
    ASSERT_TRUE(near(probe->waitForPointer(first), first));
    // The order matters: the stamp is taken once the pointer is seen at the first point and before
    // any sample of the second aim, so it names a moment when the pointer rested there.
    const auto stamp = stampNow();
    aimFor(-30, 10, 250ms);
    ASSERT_TRUE(near(probe->waitForPointer(second), second));

    probe->discardEvents();
    // The pointer is now at the second point, but the click carries the older stamp. Press and
    // release must both arrive at the first point, which a click at the current position would
    // miss.
    poster->post(action::TimedClick{right, stamp});
    const std::uint32_t button = right ? 3 : 1;
    const auto events = probe->events([](const auto& received) {
      // The press comes before its release, so a list that holds the release is complete for this
      // test.
      return std::ranges::any_of(received, [](const auto& e) { return e.kind == Kind::release; });
    });
    const auto press = std::ranges::find_if(events, [](const auto& e) { return e.kind == Kind::press; });
    const auto release = std::ranges::find_if(events, [](const auto& e) { return e.kind == Kind::release; });
    // Both iterators are dereferenced below, so a missing event has to end the test here.
    ASSERT_NE(press, events.end());
    ASSERT_NE(release, events.end());
    // Iterators into one vector compare by position, which is the order of delivery.
    EXPECT_LT(press, release);
    EXPECT_EQ(press->button, button);
    EXPECT_EQ(release->button, button);
    EXPECT_TRUE(near(press->root, first));
    EXPECT_TRUE(near(release->root, first));
    // Longer than the 0.3 s after which a new aim sequence starts, so the pass for the right
    // button does not continue from this one.
    std::this_thread::sleep_for(350ms);
  }
}

TEST_F(X11PointerTests, drag_isPressMotionWithButtonHeldThenRelease) {
  const Point start = aimPoint(0, 0);
  const Point end = aimPoint(-30, 10);
  aimFor(0, 0, 250ms);
  // The drag must begin from a known point, because the position of the press is checked against
  // it.
  ASSERT_TRUE(near(probe->waitForPointer(start), start));
  probe->discardEvents();

  poster->post(action::DragStart{stampNow()});
  aimFor(-30, 10, 300ms);
  poster->post(action::DragEnd{stampNow()});

  const auto events = probe->events([](const auto& received) {
    return std::ranges::any_of(received, [](const auto& e) { return e.kind == Kind::release; });
  });
  ASSERT_FALSE(events.empty());
  // Exactly one press and one release: the aim samples in between must neither repeat the press
  // nor let go early.
  EXPECT_EQ(std::ranges::count_if(events, [](const auto& e) { return e.kind == Kind::press; }), 1);
  EXPECT_EQ(std::ranges::count_if(events, [](const auto& e) { return e.kind == Kind::release; }), 1);

  const auto press = std::ranges::find_if(events, [](const auto& e) { return e.kind == Kind::press; });
  const auto release = std::ranges::find_if(events, [](const auto& e) { return e.kind == Kind::release; });
  ASSERT_NE(press, events.end());
  ASSERT_NE(release, events.end());
  // This has to be an assertion that stops the test: the ranges from press + 1 to release below
  // are valid only in this order.
  ASSERT_LT(press, release);
  EXPECT_EQ(press->button, 1u);
  EXPECT_EQ(release->button, 1u);
  EXPECT_TRUE(near(press->root, start));
  EXPECT_TRUE(near(release->root, end));

  // Between them the pointer travelled with the button held.
  const auto motions = std::ranges::count_if(press + 1, release, [](const auto& e) { return e.kind == Kind::motion; });
  // More than one motion shows that the pointer travelled and did not jump to the end in a single
  // step.
  EXPECT_GT(motions, 1);
  EXPECT_TRUE(std::all_of(press + 1, release, [](const auto& e) { return e.kind != Kind::motion || e.leftHeld; }));
  // The check starts after the release because an XInput2 event reports the buttons as they were
  // just before it, so the release itself still shows the left button down.
  EXPECT_TRUE(std::none_of(release + 1, events.end(), [](const auto& e) { return e.leftHeld; }));
}

TEST_F(X11PointerTests, scroll_becomesWheelClicksWithTheRemainderCarried) {
  struct Step {
    std::int16_t pixels;
    std::vector<std::uint32_t> buttons;  // wheel clicks it completes
  };
  // A click takes 20 pixels; positive pixels give button 4, negative ones button 5. 50 makes two
  // clicks and leaves 10, and the next 10 completes a third. 5 then waits, and -45 brings the sum
  // to -40, two clicks the other way. -15 and -5 add up to -20, one more click, and 19 and 1 to
  // 20, the last. The steps share one poster, so their order is part of the test.
  const Step steps[] = {
      {50, {4, 4}},  // 10 left over
      {10, {4}},     // the carried 10 completes a click
      {5, {}},
      {-45, {5, 5}},  // 5 - 45 = -40
      {-15, {}},      // -15 carried
      {-5, {5}},
      {19, {}},
      {1, {4}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.pixels);
    probe->discardEvents();
    poster->post(action::Scroll{step.pixels});
    drain();
    const auto wanted = step.buttons.size();
    // Nothing further arrives for a step that completes no click.
    const auto events = probe->events(
        [wanted](const auto& received) {
          // With no click expected this stays false, so the probe listens for the full 150 ms and
          // would catch a stray one. Otherwise it stops at the exact number of releases; a surplus
          // misses the equality, runs into the timeout and is then seen in the comparison.
          return wanted > 0 &&
                 std::ranges::count_if(received, [](const auto& e) { return e.kind == Kind::release; }) ==
                     static_cast<std::ptrdiff_t>(wanted);
        },
        wanted > 0 ? 2000ms : 150ms);
    std::vector<std::uint32_t> pressed;
    for (const auto& e : events) {
      // Each click brings a press and a release, so only presses are collected.
      if (e.kind == Kind::press) pressed.push_back(e.button);
    }
    EXPECT_EQ(pressed, step.buttons);
  }
}

TEST_F(X11PointerTests, plainClick_happensWhereThePointerIs) {
  // The probe moves the pointer here, not the poster, so a correct click position has to come from
  // the server and not from what the poster last sent.
  probe->warp({2000, 700});
  probe->discardEvents();
  poster->post(action::RightClick{});
  auto events = probe->events([](const auto& received) {
    return std::ranges::any_of(received, [](const auto& e) { return e.kind == Kind::release; });
  });
  // XTest reports a motion even for a move to where the pointer already is.
  std::erase_if(events, [](const auto& e) { return e.kind == Kind::motion; });
  // The events are indexed below, so a wrong count must end the test first.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::press);
  EXPECT_EQ(events[0].button, 3u);
  EXPECT_TRUE(near(events[0].root, {2000, 700}, 0));
  EXPECT_EQ(events[1].kind, Kind::release);
  EXPECT_EQ(events[1].button, 3u);
  EXPECT_TRUE(near(probe->pointer(), {2000, 700}, 0));
}

TEST_F(X11PointerTests, lostDisplay_posterDropsEventsAndShutdownReturns) {
  // Hold a drag so that shutdown has something to release.
  aimFor(0, 0, 150ms);
  poster->post(action::DragStart{stampNow()});
  drain();
  bool dragging = false;
  poster->inspect([&](const PointerPoster& state) { dragging = state.dragging(); });
  // If the drag never started, the final check that it has ended would prove nothing.
  ASSERT_TRUE(dragging);

  // The probe is a client of the same server, so it is closed before that server stops.
  probe.reset();
  xvfb.stop();

  const auto start = std::chrono::steady_clock::now();
  // First a request without a reply: only the write can find the loss.
  poster->post(action::Scroll{60});
  poster->post(action::Move{10, 10});
  aimFor(5, 5, 100ms);
  poster->post(action::TimedClick{false, stampNow()});
  poster->post(action::LeftClick{});
  poster->post(action::DragEnd{stampNow()});
  // Shutdown runs on a second thread so that a blocked call is reported after 5 s.
  auto shutdown = std::async(std::launch::async, [this] { poster->shutdown(); });
  ASSERT_EQ(shutdown.wait_for(5s), std::future_status::ready) << "shutdown blocked on the lost display";
  // The flag was true before, so reading false also shows that inspect still runs its callback
  // after shutdown.
  poster->inspect([&](const PointerPoster& state) { dragging = state.dragging(); });
  EXPECT_FALSE(dragging);
  poster.reset();
  // The limit covers posting to the dead display, the shutdown and the poster's destruction
  // together, so none of them may spend long waiting for an answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(X11PointerPlatformTests, displayWithoutXTest_postsNothingAndSaysSo) {
  test::XvfbServer xvfb(1280, 800, {"-extension", "XTEST"});
  X11PointerPlatform platform(xvfb.display());
  EXPECT_FALSE(platform.postMouseEvent(MouseEventType::mouseMoved, {10, 10}, MouseButton::left));
  EXPECT_FALSE(platform.postScroll(40));
  // Reading the pointer needs only the core protocol, so it works where posting fails. A new
  // server puts the pointer at the centre: 1280 / 2 and 800 / 2.
  EXPECT_TRUE(near(platform.cursorLocation(), {640, 400}));
  EXPECT_EQ(platform.mainDisplayBounds(), (Rect{0, 0, 1280, 800}));
}

TEST(X11PointerPlatformTests, lostDisplay_failsWithoutBlocking_thenTheRestartedOneIsUsed) {
  auto xvfb = std::make_unique<test::XvfbServer>(1280, 800);
  // A copy of the name, because it is needed again once this server has been stopped and its
  // object replaced.
  const std::string display = xvfb->display();
  X11PointerPlatform platform(display);
  ASSERT_TRUE(near(platform.cursorLocation(), {640, 400}));
  xvfb->stop();

  EXPECT_FALSE(platform.cursorLocation().has_value());
  EXPECT_FALSE(platform.postMouseEvent(MouseEventType::leftMouseDown, {10, 10}, MouseButton::left));
  EXPECT_FALSE(platform.postScroll(40));
  const auto displays = platform.activeDisplays(PointerPlatform::displayCapacity);
  // The error is read next, and that is allowed only when there is no value.
  ASSERT_FALSE(displays.has_value());
  EXPECT_EQ(displays.error().code, X11PointerPlatform::noConnection);

  try {
    // The new server has to take the same display name, since the platform knows no other. Its
    // different size makes an answer kept from the old server visible: the centre is now (512,
    // 384) instead of (640, 400).
    xvfb = std::make_unique<test::XvfbServer>(1024, 768, std::vector<std::string>{display});
  } catch (const std::exception&) {
    GTEST_SKIP() << "another server took " << display << " in the meantime";
  }
  // It tries again at most once a second.
  std::optional<Point> location;
  // Three seconds leave room for more than one attempt at one a second, while the 50 ms polls
  // notice success soon after.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!location && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    location = platform.cursorLocation();
  }
  EXPECT_TRUE(near(location, {512, 384}));
  EXPECT_EQ(platform.mainDisplayBounds(), (Rect{0, 0, 1024, 768}));
  EXPECT_TRUE(platform.postMouseEvent(MouseEventType::mouseMoved, {100, 200}, MouseButton::left));
  // The old server took its clients with it, so a fresh probe connects to the new one; it lasts
  // until the end of this statement.
  EXPECT_TRUE(near(test::X11Probe(display).waitForPointer({100, 200}), {100, 200}, 0));
}

}  // namespace
}  // namespace tavrin
