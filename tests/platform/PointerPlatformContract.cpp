/*
 * Tests that a pointer backend has to pass, run for each factory the suite is instantiated with. A
 * test posts mouse or scroll events through PointerPlatform, ends with a right click as a mark,
 * and then compares what the backend received up to that right release. The display test just
 * queries the platform and posts nothing.
 */
#include "PointerPlatformContract.h"

#include "protocol/CommandBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <numeric>
#include <optional>
#include <utility>

namespace tavrin::test {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DesktopInput; without it, failures would show raw bytes.
void PrintTo(const DesktopInput& input, std::ostream* out) {
  switch (input.kind) {
    case DesktopInput::Kind::press:
    case DesktopInput::Kind::release:
      *out << (input.kind == DesktopInput::Kind::press ? "press " : "release ")
           << (input.button == MouseButton::left ? "left" : "right");
      return;
    case DesktopInput::Kind::wheel:
      *out << "wheel " << input.notches;
      return;
  }
}

// Becomes part of the test name, so GoogleTest needs it to be unique among the factories and made
// of letters, digits and underscores.
std::string pointerBackendName(const ::testing::TestParamInfo<PointerBackendFactory>& info) {
  return info.param.name;
}

namespace {

using Kind = DesktopInput::Kind;

const DesktopInput pressLeft{Kind::press, MouseButton::left};
const DesktopInput releaseLeft{Kind::release, MouseButton::left};
const DesktopInput pressRight{Kind::press, MouseButton::right};
const DesktopInput releaseRight{Kind::release, MouseButton::right};

::testing::AssertionResult near(std::optional<Point> actual, Point expected) {
  if (!actual) {
    return ::testing::AssertionFailure() << "no pointer position";
  }
  // One off on each axis is allowed: for (100, 100), (101, 99) passes and (102, 100) does not.
  if (std::abs(actual->x - expected.x) <= 1 && std::abs(actual->y - expected.y) <= 1) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << actual->x << ", " << actual->y << ") is not (" << expected.x << ", "
                                       << expected.y << ")";
}

// A right click where the pointer is: the end mark of what a test posted.
void postRightClick(PointerPlatform& platform) {
  // ASSERT_TRUE leaves the function with a plain return, so this helper has to be void.
  const auto where = platform.cursorLocation();
  ASSERT_TRUE(where);
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::rightMouseDown, *where, MouseButton::right));
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::rightMouseUp, *where, MouseButton::right));
}

TEST_P(PointerPlatformContract, clickWhereThePointerIs_pressesAndReleasesThatButtonWithoutMovingIt) {
  PointerPlatform& platform = backend->platform();
  const auto where = platform.cursorLocation();
  ASSERT_TRUE(where);
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::leftMouseDown, *where, MouseButton::left));
  ASSERT_TRUE(platform.postMouseEvent(MouseEventType::leftMouseUp, *where, MouseButton::left));
  postRightClick(platform);
  // The whole list is compared, so a stray wheel or button input would fail the test too.
  EXPECT_EQ(backend->receivedThroughRightRelease(),
            (std::vector<DesktopInput>{pressLeft, releaseLeft, pressRight, releaseRight}));
  EXPECT_TRUE(near(platform.cursorLocation(), *where));
}

// Each case ends with nothing left over, so the next starts clean.
TEST_P(PointerPlatformContract, scroll_crownStepsBecomeWholeNotchesWithTheRestCarried) {
  struct Case {
    std::vector<std::int32_t> points;
    int notches;
  };
  constexpr int step = scrollPointsPerCrownStep;
  // The halves add up to one notch just when the step is even. In {step + 5, -5} the first scroll
  // gives a notch and carries 5, which the second takes back to 0. In {-3 * step / 2, -step / 2}
  // one notch down leaves half a step, and the second scroll completes the other.
  const Case cases[] = {
      {{step}, 1},
      {{-2 * step}, -2},
      {{step / 2, step / 2}, 1},
      {{step - 5, 5}, 1},
      {{step / 2, -step / 2, step}, 1},
      {{-3 * step / 2, -step / 2}, -2},
      {{step + 5, -5}, 1},
      {{0}, 0},
  };
  PointerPlatform& platform = backend->platform();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.points));
    for (const auto points : c.points) {
      ASSERT_TRUE(platform.postScroll(points));
    }
    // Marks the end even where no wheel input is due, as for {0}.
    postRightClick(platform);
    const auto received = backend->receivedThroughRightRelease();
    int notches = 0;
    for (const auto& input : received) {
      if (input.kind == Kind::wheel) {
        EXPECT_EQ(input.notches > 0, c.notches > 0) << "a notch against the scroll";
        // Added up because a backend may report two notches as one input or as two.
        notches += input.notches;
      }
    }
    EXPECT_EQ(notches, c.notches);
    // The mark alone gives a press and a release; this also keeps back() off an empty list.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.back(), releaseRight);
  }
}

TEST_P(PointerPlatformContract, displays_includeTheMainOneAndKeepToTheCapacity) {
  PointerPlatform& platform = backend->platform();
  const auto displays = platform.activeDisplays(PointerPlatform::displayCapacity);
  ASSERT_TRUE(displays.has_value());
  ASSERT_FALSE(displays->empty());
  // The main display has to be listed with exactly the bounds that mainDisplayBounds reports.
  EXPECT_NE(std::ranges::find(*displays, platform.mainDisplayBounds()), displays->end());
  // A capacity of 1 cuts the list short instead of failing, however many displays there are.
  const auto one = platform.activeDisplays(1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->size(), 1u);
}

}  // namespace
}  // namespace tavrin::test
