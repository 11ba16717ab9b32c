#include "output/CoreGraphicsMouseEventPoster.h"
#include "support/GeometryPrinting.h"
#include "platform/x11/X11PointerPlatform.h"
#include "platform/x11/X11Probe.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {
namespace {

using test::X11Probe;

void roundTrip(xcb_connection_t* c) {
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The poster keeps the pointer position itself; other clients move the
// pointer behind its back. Each move of the poster must still start from
// where the pointer really is.
class X11CursorTrackingTests : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = std::make_unique<X11Probe>(xvfb.display());
    other = xcb_connect(xvfb.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    poster = std::make_unique<CoreGraphicsMouseEventPoster>(
        [display = xvfb.display()] { return std::make_unique<X11PointerPlatform>(display); });
  }
  void TearDown() override {
    poster.reset();
    xcb_disconnect(other);
  }

  // A move of the poster, and where the pointer ends up.
  std::optional<Point> moveBy(std::int16_t dx, std::int16_t dy, Point expected) {
    poster->post(action::Move{dx, dy});
    return probe->waitForPointer(expected);
  }

  // Another client moves the pointer with XTest (absolute or relative) or
  // warps it, and waits until the server has done it.
  void otherXTestTo(Point p) {
    xcb_test_fake_input(other, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(p.x), std::int16_t(p.y), 0);
    roundTrip(other);
  }
  void otherXTestBy(std::int16_t dx, std::int16_t dy) {
    xcb_test_fake_input(other, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, dx, dy, 0);
    roundTrip(other);
  }
  void otherWarpTo(Point p) {
    xcb_warp_pointer(other, XCB_NONE, root, 0, 0, 0, 0, std::int16_t(p.x), std::int16_t(p.y));
    roundTrip(other);
  }

  // A window over the whole screen whose client takes pointer motion, as a
  // desktop's windows do: the root window then gets no motion events.
  void coverScreenWithMotionWindow() {
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t window = xcb_generate_id(other);
    const std::uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION;
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(other, window);
    roundTrip(other);
  }

  // Other clients move the pointer between two moves of ours.
  void checkEveryInterference() {
    struct Case {
      const char* name;
      std::function<void()> act;
      Point movedTo;
    };
    const Case cases[] = {
        {"XTest to a place", [this] { otherXTestTo({800, 300}); }, {800, 300}},
        {"XTest relative", [this] { otherXTestBy(-40, 25); }, {765, 330}},
        {"a warp", [this] { otherWarpTo({1200, 900}); }, {1200, 900}},
        {"to the place our move would have reached", [this] { otherXTestTo({1205, 905}); }, {1205, 905}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      c.act();
      const Point expected{c.movedTo.x + 5, c.movedTo.y + 5};
      EXPECT_EQ(moveBy(5, 5, expected), expected);
    }
  }

  test::XvfbServer xvfb{1920, 1080};
  std::unique_ptr<X11Probe> probe;
  xcb_connection_t* other = nullptr;
  xcb_window_t root = XCB_NONE;
  std::unique_ptr<CoreGraphicsMouseEventPoster> poster;
};

TEST_F(X11CursorTrackingTests, ownMoves_needNoQueryAfterTheFirst) {
  probe->warp({500, 500});
  for (int i = 1; i <= 20; ++i) {
    ASSERT_EQ(moveBy(3, -2, {500.0 + 3 * i, 500.0 - 2 * i}), (Point{500.0 + 3 * i, 500.0 - 2 * i}));
  }
  const auto reads = poster->diagnostics().cursorReads;
  EXPECT_TRUE(reads.tracking);
  EXPECT_EQ(reads.queried, 1u) << "only the first move asked the server";
  EXPECT_EQ(reads.tracked, 19u);
}

TEST_F(X11CursorTrackingTests, moveAfterAnotherClientMovedThePointer_startsFromTheNewPlace) {
  probe->warp({100, 100});
  ASSERT_EQ(moveBy(5, 5, {105, 105}), (Point{105, 105}));
  checkEveryInterference();
  EXPECT_TRUE(poster->diagnostics().cursorReads.tracking);
}

TEST_F(X11CursorTrackingTests, motionEventsNotDelivered_asksTheServerAndStillStartsFromTheNewPlace) {
  coverScreenWithMotionWindow();
  probe->warp({100, 100});
  ASSERT_EQ(moveBy(5, 5, {105, 105}), (Point{105, 105}));
  const auto before = poster->diagnostics().cursorReads.queried;
  checkEveryInterference();
  EXPECT_GE(poster->diagnostics().cursorReads.queried, before + 4) << "each move asked the server";
}

}  // namespace
}  // namespace tavrin
