#include "platform/uinput/UinputPointerPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using Kind = UinputDevice::Kind;
using namespace std::chrono_literals;

struct Event {
  unsigned short type;
  unsigned short code;
  int value;
  friend bool operator==(const Event&, const Event&) = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{" << e.type << "," << e.code << "," << e.value << "}";
}

const Event syn{EV_SYN, SYN_REPORT, 0};

// What an evdev reader gets of the absolute device: the kernel passes on no
// axis value equal to the axis's last (a new device's start at 0), and a
// frame that passed one moves the reader's pointer to the axes' values.
struct KernelAbsoluteAxes {
  std::array<int, 2> axes{};
  std::vector<std::array<int, 2>> moves;
  void take(const std::vector<Event>& events) {
    bool moved = false;
    for (const Event& e : events) {
      if (e.type == EV_ABS && e.value != axes.at(e.code)) {
        axes.at(e.code) = e.value;
        moved = true;
      } else if (e == syn) {
        if (moved) moves.push_back(axes);
        moved = false;
      }
    }
  }
};

// The platform writes into pipes instead of /dev/uinput; the tests read
// back what a uinput device would have been given.
class UinputPointerPlatformTests : public ::testing::Test {
 protected:
  ~UinputPointerPlatformTests() override {
    for (auto& [kind, fd] : readEnds) ::close(fd);
  }

  std::unique_ptr<UinputPointerPlatform> make(std::vector<Rect> displays = {{0, 0, 1920, 1080}}) {
    return std::make_unique<UinputPointerPlatform>(
        std::move(displays),
        [this](Kind kind, Rect layout) {
          ++opened;
          layouts[kind] = layout;
          if (failOpen) return UinputDevice();
          std::array<int, 2> fds{};
          if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) return UinputDevice();
          if (readEnds.contains(kind)) ::close(readEnds[kind]);
          readEnds[kind] = fds[0];
          writeEnds[kind] = fds[1];
          return UinputDevice(fds[1]);
        },
        [this] { return now; });
  }

  std::vector<Event> drain(Kind kind) {
    std::vector<Event> events;
    input_event event{};
    while (::read(readEnds.at(kind), &event, sizeof(event)) == ssize_t(sizeof(event))) {
      events.push_back({event.type, event.code, event.value});
    }
    return events;
  }

  // Makes the device's writes fail as a vanished device's do.
  void breakDevice(Kind kind) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(::dup2(full, writeEnds.at(kind)), 0);
    ::close(full);
  }

  std::map<Kind, int> readEnds;
  std::map<Kind, int> writeEnds;
  std::map<Kind, Rect> layouts;
  int opened = 0;
  bool failOpen = false;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(UinputPointerPlatformTests, relativeMotion_sendsWholePixelsAndCarriesFractions) {
  struct Case {
    std::vector<Vector> deltas;
    std::vector<Event> expected;
  };
  const std::vector<Case> cases{
      {{{5, -3}}, {{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}, syn}},
      // 0.4 + 0.4 + 0.4: the third move crosses a whole pixel.
      {{{0.4, -0.4}, {0.4, -0.4}, {0.4, -0.4}}, {{EV_REL, REL_X, 1}, {EV_REL, REL_Y, -1}, syn}},
      {{{2.5, 0}, {2.5, 0}}, {{EV_REL, REL_X, 2}, {EV_REL, REL_Y, 0}, syn, {EV_REL, REL_X, 3}, {EV_REL, REL_Y, 0}, syn}},
      {{{std::numeric_limits<double>::quiet_NaN(), 1}}, {{EV_REL, REL_X, 0}, {EV_REL, REL_Y, 1}, syn}},
  };
  for (const Case& c : cases) {
    auto platform = make();
    for (const Vector delta : c.deltas) {
      ASSERT_TRUE(platform->postRelativeMotion(delta));
    }
    EXPECT_EQ(drain(Kind::relative), c.expected) << "first delta " << c.deltas.front().dx;
    EXPECT_TRUE(drain(Kind::absolute).empty());
  }
}

TEST_F(UinputPointerPlatformTests, scroll_sendsHighResolutionUnitsAndWholeNotches) {
  struct Case {
    std::vector<std::int32_t> pixels;
    std::vector<Event> expected;
  };
  const std::vector<Case> cases{
      // One crown step, up: one notch away from the user.
      {{20}, {{EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}, syn}},
      {{-40}, {{EV_REL, REL_WHEEL_HI_RES, -240}, {EV_REL, REL_WHEEL, -2}, syn}},
      // Half steps: the notch follows once the halves add up to one.
      {{10, 10}, {{EV_REL, REL_WHEEL_HI_RES, 60}, syn, {EV_REL, REL_WHEEL_HI_RES, 60}, {EV_REL, REL_WHEEL, 1}, syn}},
      {{-30, -10},
       {{EV_REL, REL_WHEEL_HI_RES, -180}, {EV_REL, REL_WHEEL, -1}, syn, {EV_REL, REL_WHEEL_HI_RES, -60},
        {EV_REL, REL_WHEEL, -1}, syn}},
      // A turn back cancels what was left over.
      {{10, -10, 20}, {{EV_REL, REL_WHEEL_HI_RES, 60}, syn, {EV_REL, REL_WHEEL_HI_RES, -60}, syn,
                       {EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}, syn}},
      {{0}, {}},
  };
  for (const Case& c : cases) {
    auto platform = make();
    for (const auto pixels : c.pixels) {
      ASSERT_TRUE(platform->postScroll(pixels));
    }
    EXPECT_EQ(drain(Kind::relative), c.expected) << "first scroll " << c.pixels.front();
  }
}

TEST_F(UinputPointerPlatformTests, absolutePositions_spanTheUnionOfTheDisplays) {
  // A second display right of the first and raised by 200 pixels.
  auto platform = make({{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}});
  const Rect layout{0, -200, 3200, 1280};
  EXPECT_EQ(platform->layout(), layout);
  EXPECT_EQ(layouts.at(Kind::absolute), layout);
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Point point;
    std::array<int, 2> expected;
  };
  const std::vector<Case> cases{
      {{0, 0}, {0, 0}},
      {{2500.4, -150.6}, {2500, -151}},
      {{3199, 1079}, {3199, 1079}},
      {{3200, 1080}, {3199, 1079}},
      {{-50, -400}, {0, -200}},
      {{inf, -inf}, {3199, -200}},
      {{std::numeric_limits<double>::quiet_NaN(), 10}, {0, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform->absoluteValue(c.point), c.expected) << c.point.x << "," << c.point.y;
  }
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::mouseMoved, {2500.4, -150.6}, MouseButton::left));
  EXPECT_EQ(drain(Kind::absolute), (std::vector<Event>{{EV_ABS, ABS_X, 2500}, {EV_ABS, ABS_Y, -151}, syn}));
  EXPECT_EQ(platform->cursorLocation(), (Point{2500, -151}));
}

TEST_F(UinputPointerPlatformTests, buttonsAtAPoint_goWithTheirPositionInOneFrame) {
  auto platform = make();
  struct Case {
    MouseEventType type;
    Point point;
    std::vector<Event> expected;
  };
  const std::vector<Case> cases{
      {MouseEventType::leftMouseDown, {100, 200}, {{EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 200}, {EV_KEY, BTN_LEFT, 1}, syn}},
      {MouseEventType::leftMouseDragged, {150, 220}, {{EV_ABS, ABS_X, 150}, {EV_ABS, ABS_Y, 220}, syn}},
      {MouseEventType::leftMouseUp, {160, 230}, {{EV_ABS, ABS_X, 160}, {EV_ABS, ABS_Y, 230}, {EV_KEY, BTN_LEFT, 0}, syn}},
      {MouseEventType::rightMouseDown, {10, 20}, {{EV_ABS, ABS_X, 10}, {EV_ABS, ABS_Y, 20}, {EV_KEY, BTN_RIGHT, 1}, syn}},
      // The same point again: X steps aside and back, or the kernel would pass on no position.
      {MouseEventType::rightMouseUp,
       {10, 20},
       {{EV_ABS, ABS_X, 9}, {EV_ABS, ABS_X, 10}, {EV_ABS, ABS_Y, 20}, {EV_KEY, BTN_RIGHT, 0}, syn}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(platform->postMouseEvent(c.type, c.point, MouseButton::left));
    EXPECT_EQ(drain(Kind::absolute), c.expected) << int(c.type);
  }
  EXPECT_TRUE(drain(Kind::relative).empty());
}

// The point placed last, placed again after the pointer moved on (relative
// motion here, the user's own mouse alike), must reach the compositor: on
// sway the pointer stayed where it was. So must the axes' starting point.
TEST_F(UinputPointerPlatformTests, aPointPlacedAgain_passesTheKernelToTheReader) {
  auto platform = make({{0, 0, 1000, 800}});
  KernelAbsoluteAxes kernel;
  const auto place = [&](Point point) {
    ASSERT_TRUE(platform->postMouseEvent(MouseEventType::mouseMoved, point, MouseButton::left));
    kernel.take(drain(Kind::absolute));
  };
  place({0, 0});
  place({300, 300});
  ASSERT_TRUE(platform->postRelativeMotion({40, 0}));
  place({300, 300});
  place({300, 500});  // one axis alike: the other carries the move
  EXPECT_EQ(kernel.moves, (std::vector<std::array<int, 2>>{{0, 0}, {300, 300}, {300, 300}, {300, 500}}));
}

// After relative motion only the compositor knows where the pointer is: a
// click at the position we answered stays where the user sees it.
TEST_F(UinputPointerPlatformTests, clickAtTheAnsweredPosition_afterRelativeMotion_doesNotMoveThePointer) {
  auto platform = make({{0, 0, 1000, 800}});
  EXPECT_EQ(platform->cursorLocation(), (Point{500, 400}));
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::mouseMoved, {300, 300}, MouseButton::left));
  ASSERT_TRUE(platform->postRelativeMotion({40, 0}));
  drain(Kind::absolute);
  drain(Kind::relative);
  const Point answered = *platform->cursorLocation();
  EXPECT_EQ(answered, (Point{300, 300}));
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::rightMouseDown, answered, MouseButton::right));
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::rightMouseUp, answered, MouseButton::right));
  EXPECT_EQ(drain(Kind::relative), (std::vector<Event>{{EV_KEY, BTN_RIGHT, 1}, syn, {EV_KEY, BTN_RIGHT, 0}, syn}));
  EXPECT_TRUE(drain(Kind::absolute).empty());
  // Elsewhere it is a placement again.
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::leftMouseDown, {301, 300}, MouseButton::left));
  EXPECT_EQ(drain(Kind::absolute),
            (std::vector<Event>{{EV_ABS, ABS_X, 301}, {EV_ABS, ABS_Y, 300}, {EV_KEY, BTN_LEFT, 1}, syn}));
}

// A press where the pointer is, then the release at a point: the pointer
// goes there and the device that pressed lets go; a second press of a held
// button presses nothing more.
TEST_F(UinputPointerPlatformTests, releaseAtAPoint_comesFromTheDeviceThatPressed) {
  auto platform = make();
  const Point here = *platform->cursorLocation();
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::leftMouseDown, here, MouseButton::left));
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::leftMouseDown, {7, 8}, MouseButton::left));
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::leftMouseUp, {70, 80}, MouseButton::left));
  EXPECT_EQ(drain(Kind::absolute), (std::vector<Event>{{EV_ABS, ABS_X, 7}, {EV_ABS, ABS_Y, 8}, syn,
                                                       {EV_ABS, ABS_X, 70}, {EV_ABS, ABS_Y, 80}, syn}));
  EXPECT_EQ(drain(Kind::relative), (std::vector<Event>{{EV_KEY, BTN_LEFT, 1}, syn, {EV_KEY, BTN_LEFT, 0}, syn}));
}

TEST_F(UinputPointerPlatformTests, noDisplayGiven_usesOneDefaultDisplay) {
  auto platform = make({});
  EXPECT_EQ(platform->mainDisplayBounds(), UinputPointerPlatform::fallbackDisplay);
  EXPECT_EQ(platform->activeDisplays(32).value(), std::vector<Rect>{UinputPointerPlatform::fallbackDisplay});
  EXPECT_TRUE(platform->cursorReads().placedOnly);
  auto two = make({{0, 0, 100, 100}, {100, 0, 100, 100}});
  EXPECT_EQ(two->activeDisplays(1).value(), (std::vector<Rect>{{0, 0, 100, 100}}));
}

TEST_F(UinputPointerPlatformTests, missingDevice_failsAndIsTriedAgainAtMostOnceASecond) {
  failOpen = true;
  auto platform = make();
  const int attempts = opened;
  EXPECT_FALSE(platform->postRelativeMotion({1, 1}));
  EXPECT_FALSE(platform->postScroll(20));
  EXPECT_FALSE(platform->postMouseEvent(MouseEventType::mouseMoved, {1, 1}, MouseButton::left));
  EXPECT_EQ(opened, attempts);
  failOpen = false;
  now += 999ms;
  EXPECT_FALSE(platform->postRelativeMotion({1, 1}));
  now += 1ms;
  EXPECT_TRUE(platform->postRelativeMotion({1, 1}));
  EXPECT_GT(opened, attempts);
  EXPECT_EQ(drain(Kind::relative), (std::vector<Event>{{EV_REL, REL_X, 1}, {EV_REL, REL_Y, 1}, syn}));
}

TEST_F(UinputPointerPlatformTests, writeFailure_releasesWhatTheOtherDeviceHolds_thenRecreatesBoth) {
  auto platform = make();
  ASSERT_TRUE(platform->postRelativeMotion({3, 0}));
  const Point here = *platform->cursorLocation();
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::leftMouseDown, here, MouseButton::left));
  drain(Kind::relative);
  const int attempts = opened;
  breakDevice(Kind::absolute);
  EXPECT_FALSE(platform->postMouseEvent(MouseEventType::leftMouseDragged, {50, 50}, MouseButton::left));
  EXPECT_EQ(drain(Kind::relative), (std::vector<Event>{{EV_KEY, BTN_LEFT, 0}, syn}));
  EXPECT_FALSE(platform->postRelativeMotion({1, 0}));
  EXPECT_EQ(opened, attempts);
  now += 1s;
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::mouseMoved, {50, 50}, MouseButton::left));
  EXPECT_EQ(opened, attempts + 2);
  EXPECT_EQ(drain(Kind::absolute), (std::vector<Event>{{EV_ABS, ABS_X, 50}, {EV_ABS, ABS_Y, 50}, syn}));
}

// A monitor plugged in mid-drag: the devices stay (new ones would lose what
// is posted before the compositor opens them), the drag goes on, and points
// are scaled from the new union into the range the device was made with;
// devices made anew after a loss span the union there is then.
TEST_F(UinputPointerPlatformTests, followedLayout_newUnionKeepsTheDevicesAndScalesIntoTheirRange) {
  const Rect first{0, 0, 1920, 1080};
  const Rect second{1920, 0, 1280, 1024};
  auto layout = std::make_shared<UinputDisplayLayout>();
  layout->set({first});
  auto platform = make({first});
  platform->followDisplays(layout);
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::leftMouseDown, {10, 10}, MouseButton::left));
  drain(Kind::absolute);
  const int openedBefore = opened;

  layout->set({first, second});
  EXPECT_EQ(platform->mainDisplayBounds(), first);
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::leftMouseDragged, {3000, 500}, MouseButton::left));
  EXPECT_EQ(opened, openedBefore) << "the devices stay";
  EXPECT_EQ(platform->layout(), (Rect{0, 0, 3200, 1080}));
  EXPECT_EQ(platform->range(), first);
  // 3000 of 3200 is 1800 of 1920: where the compositor puts it on the union.
  EXPECT_EQ(drain(Kind::absolute), (std::vector<Event>{{EV_ABS, ABS_X, 1800}, {EV_ABS, ABS_Y, 500}, syn}))
      << "moved with the button still down, nothing released";
  EXPECT_EQ(platform->activeDisplays(8), (std::vector<Rect>{first, second}));

  layout->set({second, first});
  ASSERT_TRUE(platform->postRelativeMotion({1, 1}));
  EXPECT_EQ(platform->mainDisplayBounds(), second) << "the new main display is used";

  breakDevice(Kind::absolute);
  EXPECT_FALSE(platform->postMouseEvent(MouseEventType::mouseMoved, {3000, 500}, MouseButton::left));
  now += 1s;
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::mouseMoved, {3000, 500}, MouseButton::left));
  EXPECT_EQ(layouts.at(Kind::absolute), (Rect{0, 0, 3200, 1080})) << "made anew over the union there is";
  EXPECT_EQ(drain(Kind::absolute), (std::vector<Event>{{EV_ABS, ABS_X, 3000}, {EV_ABS, ABS_Y, 500}, syn}));
}

TEST_F(UinputPointerPlatformTests, destruction_releasesHeldButtons) {
  auto platform = make();
  ASSERT_TRUE(platform->postMouseEvent(MouseEventType::leftMouseDown, {5, 5}, MouseButton::left));
  drain(Kind::absolute);
  // The read ends outlive the platform; the write ends close with it.
  platform.reset();
  EXPECT_EQ(drain(Kind::absolute), (std::vector<Event>{{EV_KEY, BTN_LEFT, 0}, syn}));
  EXPECT_TRUE(drain(Kind::relative).empty());
}

}  // namespace
}  // namespace tavrin
