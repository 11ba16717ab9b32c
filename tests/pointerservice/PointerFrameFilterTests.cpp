/*
 * Checks which input events may pass to a pointer device, and in what form. allows() judges a
 * single event by device kind, keep() packs the permitted ones to the front of a frame, and
 * admit() also clamps absolute positions to a span and turns away a frame too long for one write.
 * keep() and admit() change the frame in place and return how many events count; what lies beyond
 * that number is not to be read.
 */
#include "pointerservice/PointerFrameFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using Kind = UinputDevice::Kind;

// One event with the answer expected from each kind of device. Buttons are true for both, motion
// for one, and a false in both columns means the event passes nowhere.
struct Case {
  const char* name;
  input_event event;
  bool relative;  // allowed on the relative device
  bool absolute;  // allowed on the absolute device
};

// Everything a pointer emits, and what an attacker would try instead.
const std::vector<Case> cases{
    {"motion x", inputEvent(EV_REL, REL_X, 5), true, false},
    {"motion y", inputEvent(EV_REL, REL_Y, -3), true, false},
    {"wheel", inputEvent(EV_REL, REL_WHEEL, 1), true, false},
    {"wheel hi-res", inputEvent(EV_REL, REL_WHEEL_HI_RES, 60), true, false},
    {"horizontal wheel", inputEvent(EV_REL, REL_HWHEEL, -1), true, false},
    {"horizontal wheel hi-res", inputEvent(EV_REL, REL_HWHEEL_HI_RES, 120), true, false},
    {"relative z", inputEvent(EV_REL, REL_Z, 1), false, false},
    {"relative dial", inputEvent(EV_REL, REL_DIAL, 1), false, false},
    {"absolute x", inputEvent(EV_ABS, ABS_X, 640), false, true},
    {"absolute y", inputEvent(EV_ABS, ABS_Y, 400), false, true},
    {"absolute pressure", inputEvent(EV_ABS, ABS_PRESSURE, 1), false, false},
    {"multitouch slot", inputEvent(EV_ABS, ABS_MT_SLOT, 0), false, false},
    {"left press", inputEvent(EV_KEY, BTN_LEFT, 1), true, true},
    {"left release", inputEvent(EV_KEY, BTN_LEFT, 0), true, true},
    {"right press", inputEvent(EV_KEY, BTN_RIGHT, 1), true, true},
    {"middle press", inputEvent(EV_KEY, BTN_MIDDLE, 1), true, true},
    {"button autorepeat", inputEvent(EV_KEY, BTN_LEFT, 2), false, false},
    {"button odd value", inputEvent(EV_KEY, BTN_LEFT, -1), false, false},
    {"side button", inputEvent(EV_KEY, BTN_SIDE, 1), false, false},
    {"touch", inputEvent(EV_KEY, BTN_TOUCH, 1), false, false},
    {"key a", inputEvent(EV_KEY, KEY_A, 1), false, false},
    {"key enter", inputEvent(EV_KEY, KEY_ENTER, 1), false, false},
    {"key left meta", inputEvent(EV_KEY, KEY_LEFTMETA, 1), false, false},
    {"key power", inputEvent(EV_KEY, KEY_POWER, 1), false, false},
    {"key reserved", inputEvent(EV_KEY, KEY_RESERVED, 1), false, false},
    {"syn report", inputEvent(EV_SYN, SYN_REPORT, 0), false, false},
    {"syn dropped", inputEvent(EV_SYN, SYN_DROPPED, 0), false, false},
    {"syn mt report", inputEvent(EV_SYN, SYN_MT_REPORT, 0), false, false},
    {"syn config", inputEvent(EV_SYN, SYN_CONFIG, 0), false, false},
    {"scan code", inputEvent(EV_MSC, MSC_SCAN, 0x70004), false, false},
    {"switch", inputEvent(EV_SW, SW_LID, 1), false, false},
    {"led", inputEvent(EV_LED, LED_CAPSL, 1), false, false},
    {"sound", inputEvent(EV_SND, SND_BELL, 1), false, false},
    {"repeat rate", inputEvent(EV_REP, REP_DELAY, 1), false, false},
    {"force feedback", inputEvent(EV_FF, 0, 1), false, false},
    {"power event", inputEvent(EV_PWR, 0, 1), false, false},
    {"unknown type", inputEvent(0x1f, 0, 1), false, false},
};

TEST(PointerFrameFilterTests, allows_pointerEventsOnlyPerDevice) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each event is put to both kinds, so a relative event let through on the absolute device
    // fails here as well.
    EXPECT_EQ(PointerFrameFilter::allows(Kind::relative, c.event), c.relative);
    EXPECT_EQ(PointerFrameFilter::allows(Kind::absolute, c.event), c.absolute);
  }
}

TEST(PointerFrameFilterTests, keep_dropsTheRestAndKeepsTheOrder) {
  std::array frame{inputEvent(EV_KEY, KEY_A, 1), inputEvent(EV_REL, REL_X, 3), inputEvent(EV_MSC, MSC_SCAN, 4),
                   inputEvent(EV_KEY, BTN_LEFT, 1), inputEvent(EV_ABS, ABS_X, 9), inputEvent(EV_REL, REL_Y, -2),
                   inputEvent(EV_SYN, SYN_REPORT, 0)};
  // Works on a copy, because keep() rewrites the array it is given.
  auto relative = frame;
  const auto kept = PointerFrameFilter::keep(Kind::relative, relative);
  // Of seven events three stay: KEY_A, MSC_SCAN and SYN_REPORT pass on no device, and ABS_X not on
  // a relative one. The button keeps its place between the two motions, so a press still happens
  // where the pointer was.
  ASSERT_EQ(kept, 3U);
  const std::array<std::array<int, 3>, 3> wanted{{{EV_REL, REL_X, 3}, {EV_KEY, BTN_LEFT, 1}, {EV_REL, REL_Y, -2}}};
  for (std::size_t i = 0; i < kept; ++i) {
    EXPECT_EQ((std::array<int, 3>{relative[i].type, relative[i].code, relative[i].value}), wanted[i]) << i;
  }
  // Nothing permitted gives 0, for the release of a key as for its press.
  auto keys = std::array{inputEvent(EV_KEY, KEY_A, 1), inputEvent(EV_KEY, KEY_A, 0)};
  EXPECT_EQ(PointerFrameFilter::keep(Kind::absolute, keys), 0U);
}

TEST(PointerFrameFilterTests, admit_clampsAbsoluteValuesToTheSpan) {
  // The second number of an axis is the first position past its end: -100 to 900 allows -100 to
  // 899, and 50 to 550 allows 50 to 549.
  const PointerFrameFilter::Span span{UinputDevice::absoluteAxis(-100, 900), UinputDevice::absoluteAxis(50, 550)};
  struct Point {
    int x;
    int y;
    int keptX;
    int keptY;
  };
  // Far outside, one step outside, on the edge and inside. For example 5000000 becomes 899 and
  // -101 becomes -100, while -100 and 549 stay as they are.
  for (const Point& p : {Point{5000000, 60, 899, 60}, Point{INT_MIN, INT_MAX, -100, 549}, Point{-101, 49, -100, 50},
                         Point{-100, 549, -100, 549}, Point{0, 300, 0, 300}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    std::array frame{inputEvent(EV_ABS, ABS_X, p.x), inputEvent(EV_ABS, ABS_Y, p.y), inputEvent(EV_KEY, BTN_LEFT, 1)};
    ASSERT_EQ(PointerFrameFilter::admit(Kind::absolute, frame, span), 3U);
    EXPECT_EQ(frame[0].value, p.keptX);
    EXPECT_EQ(frame[1].value, p.keptY);
    // The button's 1 is below the y axis's 50 and still stays 1: clamping is for axis values.
    EXPECT_EQ(frame[2].value, 1);
  }
  // Relative motion has no range of its own.
  std::array relative{inputEvent(EV_REL, REL_X, INT_MIN)};
  ASSERT_EQ(PointerFrameFilter::admit(Kind::relative, relative, span), 1U);
  EXPECT_EQ(relative[0].value, INT_MIN);
}

TEST(PointerFrameFilterTests, admit_refusesWholeWhatOneWriteCannotCarry) {
  const PointerFrameFilter::Span span{};
  // The two sides of the limit. One place in a write is needed for the closing SYN_REPORT, so
  // capacity - 1 events fit and capacity events do not.
  for (const std::size_t events : {UinputDevice::frameCapacity - 1, UinputDevice::frameCapacity}) {
    SCOPED_TRACE(events);
    std::vector<input_event> frame(events, inputEvent(EV_REL, REL_X, 1));
    // With the key the shorter frame has capacity events and is admitted all the same, which shows
    // that the limit is applied after filtering.
    frame.push_back(inputEvent(EV_KEY, KEY_A, 1));  // dropped, so not counted
    const bool fits = events < UinputDevice::frameCapacity;
    // 0 and not a smaller count: a frame that is too long is not cut down.
    EXPECT_EQ(PointerFrameFilter::admit(Kind::relative, frame, span), fits ? events : 0U);
  }
}

}  // namespace
}  // namespace tavrin
