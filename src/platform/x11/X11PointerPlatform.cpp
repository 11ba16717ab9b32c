/*
 * Moves the X pointer, clicks and scrolls through XTEST, reads the cursor position and lists
 * monitors. Posting, cursor reads and monitor lists first go through usable(), which keeps or
 * remakes the connection and learns what the server offers. Reading the cursor turns on motion
 * events; these and our own moves feed one tracker, and the server is asked only when the tracker
 * has no answer. pause() turns the events off again. Fake input is only buffered until the posting
 * method flushes it.
 */
#include "platform/x11/X11PointerPlatform.h"

#include "protocol/CommandBounds.h"

#include <xcb/randr.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tavrin {

namespace {

// X counts the middle button as 2, so the right one is 3, and it reports wheel notches as presses
// of buttons 4 and 5.
constexpr std::uint8_t leftButton = 1;
constexpr std::uint8_t rightButton = 3;
constexpr std::uint8_t wheelUp = 4;
constexpr std::uint8_t wheelDown = 5;
constexpr auto reconnectInterval = std::chrono::seconds(1);

// X coordinates are 16-bit integers.
std::int16_t toX11(double value) {
  if (!std::isfinite(value)) {
    return 0;
  }
  // Clamped before the cast: 40000 becomes 32767, where the bare cast would wrap to -25536.
  return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

bool extensionPresent(xcb_connection_t* connection, xcb_extension_t* extension) {
  const auto* data = xcb_get_extension_data(connection, extension);
  return data != nullptr && data->present;
}

// Monitor lists, which monitors() asks for, came with RandR 1.5.
bool randr15(xcb_connection_t* connection) {
  if (!extensionPresent(connection, &xcb_randr_id)) {
    return false;
  }
  auto version = x11Reply(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
  return version && (version->major_version > 1 || version->minor_version >= 5);
}

// Gives the opcode that marks XInput events on this connection, or 0 when version 2.2 is not
// offered. 0 is free for this because extension opcodes start at 128.
std::uint8_t xinput22Opcode(xcb_connection_t* connection) {
  const auto* data = xcb_get_extension_data(connection, &xcb_input_id);
  if (data == nullptr || !data->present) {
    return 0;
  }
  auto version = x11Reply(
      xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
  return version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2))
             ? data->major_opcode
             : 0;
}

// XInput2 coordinates are 16.16 fixed point.
double fromFixed(xcb_input_fp1616_t value) {
  // For example, 98304 is 1.5.
  return double(value) / 65536.0;
}

}  // namespace

X11PointerPlatform::X11PointerPlatform(std::string displayName) : displayName_(std::move(displayName)) {
  // The result is not needed here: after a failure, later calls try again.
  usable();
}

// Connects on first use and again, at most once a second, after the server
// went away, so a restarted display is picked up without a restart of ours.
bool X11PointerPlatform::usable() {
  if (connection_ && !connection_->broken()) {
    return true;
  }
  const auto now = std::chrono::steady_clock::now();
  // A failed connection stays in connection_, so null means no try was made yet and the first one
  // is not held back.
  if (connection_ && now - lastConnectAttempt_ < reconnectInterval) {
    return false;
  }
  lastConnectAttempt_ = now;
  connection_ = std::make_unique<X11Connection>(displayName_);
  if (connection_->broken() || connection_->root() == XCB_NONE) {
    return false;
  }
  hasXTest_ = extensionPresent(connection_->get(), &xcb_test_id);
  hasRandr15_ = randr15(connection_->get());
  xinputOpcode_ = xinput22Opcode(connection_->get());
  // Event selection and sequence numbers belong to one connection; places tracked under the old
  // numbers cannot be ordered against the new ones.
  motionSelected_ = false;
  tracker_.forget();
  reads_.tracking = xinputOpcode_ != 0;
  return !connection_->broken();
}

// Raw motion from every device, and motion events where the root window
// gets them, without a grab. Off while the poster is quiet, so the server
// does not queue events for us that nobody reads.
bool X11PointerPlatform::selectMotionEvents(bool on) {
  // The result says whether motion events are on, not whether the call changed anything. Repeated
  // calls send nothing, so cursorLocation() can ask each time.
  if (xinputOpcode_ == 0 || motionSelected_ == on) {
    return motionSelected_;
  }
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t mask;
  } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
              on ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_MOTION) : 0u};
  // Sent unchecked to spare a round trip: an error would arrive in the event queue, where
  // readEvents() passes over it.
  xcb_input_xi_select_events(connection_->get(), connection_->root(), 1, &selection.header);
  motionSelected_ = on;
  if (!on) {
    // Without events, moves by others would go unnoticed and the tracked place would become stale.
    tracker_.forget();
    // Nothing else may be sent during a pause; unflushed, the request would stay in our buffer and
    // the events would keep coming.
    xcb_flush(connection_->get());
  }
  return on;
}

void X11PointerPlatform::readEvents() {
  auto* c = connection_->get();
  while (auto* event = xcb_poll_for_event(c)) {
    const auto generic = x11Reply(reinterpret_cast<xcb_ge_generic_event_t*>(event));
    if ((generic->response_type & 0x7f) != XCB_GE_GENERIC || generic->extension != xinputOpcode_) {
      continue;
    }
    if (generic->event_type == XCB_INPUT_RAW_MOTION) {
      // XCB widens the 16-bit wire number to 32 bits here, so it can be compared with the request
      // cookies given to the tracker.
      tracker_.rawMotion(generic->full_sequence);
    } else if (generic->event_type == XCB_INPUT_MOTION) {
      const auto* motion = reinterpret_cast<const xcb_input_motion_event_t*>(generic.get());
      tracker_.motion(generic->full_sequence, Point{fromFixed(motion->root_x), fromFixed(motion->root_y)});
    }
  }
}

std::optional<Point> X11PointerPlatform::queryPointer() {
  auto* c = connection_->get();
  const auto cookie = xcb_query_pointer(c, connection_->root());
  auto reply = x11Reply(xcb_query_pointer_reply(c, cookie, nullptr));
  if (!reply) {
    return std::nullopt;
  }
  const Point where{double(reply->root_x), double(reply->root_y)};
  ++reads_.queried;
  // The cookie's number tells the tracker which events the answer already covers. With events off,
  // it could not notice later moves, so it is told nothing.
  if (motionSelected_) {
    tracker_.queried(cookie.sequence, where);
  }
  return where;
}

std::optional<Point> X11PointerPlatform::cursorLocation() {
  if (!usable()) {
    return std::nullopt;
  }
  if (selectMotionEvents(true)) {
    // Queued events come first, since they may move or invalidate the tracked place.
    readEvents();
    if (connection_->broken()) {
      return std::nullopt;  // the server went away: nothing it said before counts
    }
    if (const auto known = tracker_.position()) {
      ++reads_.tracked;
      return known;
    }
  }
  return queryPointer();
}

void X11PointerPlatform::pause() {
  // Checks the connection itself instead of calling usable(), so that going quiet does not start a
  // reconnect.
  if (connection_ && !connection_->broken()) {
    selectMotionEvents(false);
  }
}

// True means the request was buffered, not that the server acted on it; the caller has to flush.
bool X11PointerPlatform::fakeInput(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
  if (!usable() || !hasXTest_) {
    return false;
  }
  xcb_test_fake_input(connection_->get(), type, detail, XCB_CURRENT_TIME, connection_->root(), x, y, 0);
  return true;
}

bool X11PointerPlatform::motionTo(Point point) {
  if (!usable() || !hasXTest_) {
    return false;
  }
  const std::int16_t x = toX11(point.x);
  const std::int16_t y = toX11(point.y);
  // Detail 0: absolute coordinates on the root window.
  const auto cookie =
      xcb_test_fake_input(connection_->get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection_->root(), x, y, 0);
  if (motionSelected_) {
    // The server keeps the pointer on the screen.
    const Rect screen = rootBounds();
    // The tracker must hold where the pointer ends up, not what was asked: x 2500 on a screen 1920
    // wide is recorded as 1919. The inner max keeps the clamp's range valid when the screen is
    // unknown and its width is 0.
    tracker_.placed(cookie.sequence,
                    Point{std::clamp(double(x), 0.0, std::max(0.0, screen.width - 1)),
                          std::clamp(double(y), 0.0, std::max(0.0, screen.height - 1))});
  }
  return true;
}

bool X11PointerPlatform::postMouseEvent(MouseEventType type, Point point, MouseButton button) {
  const std::uint8_t x11Button = button == MouseButton::right ? rightButton : leftButton;
  // Like a hardware event, a button event happens at its own position.
  bool posted = motionTo(point);
  // The type only chooses press, release or plain move; which button is used comes from `button`.
  // A drag needs no more than the motion, as the button is already held.
  switch (type) {
    case MouseEventType::leftMouseDown:
    case MouseEventType::rightMouseDown:
      posted = posted && fakeInput(XCB_BUTTON_PRESS, x11Button);
      break;
    case MouseEventType::leftMouseUp:
    case MouseEventType::rightMouseUp:
      posted = posted && fakeInput(XCB_BUTTON_RELEASE, x11Button);
      break;
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged:
      break;
  }
  if (!posted) {
    return false;
  }
  // Motion and button leave together, in the order they were buffered.
  xcb_flush(connection_->get());
  if (motionSelected_) {
    readEvents();  // keeps the server from queueing our own moves' events while we glide
  }
  return !connection_->broken();
}

bool X11PointerPlatform::click(std::uint8_t button) {
  // One press and release is one wheel notch.
  return fakeInput(XCB_BUTTON_PRESS, button) && fakeInput(XCB_BUTTON_RELEASE, button);
}

// X has no pixel scrolling through XTest: whole wheel clicks go out and the
// rest is carried into the next scroll.
bool X11PointerPlatform::postScroll(std::int32_t pixels) {
  if (!usable() || !hasXTest_) {
    return false;
  }
  scrollRemainder_ += pixels;
  const int clicks = scrollRemainder_ / scrollPointsPerCrownStep;
  // Division truncates toward zero, so the rest keeps its sign. If a step were 10, two scrolls of
  // 7 would give no click, then one with 4 carried; two of -7 would mirror that.
  scrollRemainder_ -= clicks * scrollPointsPerCrownStep;
  const std::uint8_t button = clicks > 0 ? wheelUp : wheelDown;
  for (int i = 0; i < std::abs(clicks); ++i) {
    click(button);
  }
  xcb_flush(connection_->get());
  return !connection_->broken();
}

// Uses the size from the connection setup, so it costs no round trip; an empty rectangle means no
// screen is known.
Rect X11PointerPlatform::rootBounds() const {
  const auto* screen = connection_ ? connection_->screen() : nullptr;
  if (screen == nullptr) {
    return Rect{};
  }
  return Rect{0, 0, double(screen->width_in_pixels), double(screen->height_in_pixels)};
}

std::expected<std::vector<Rect>, PointerPlatform::DisplayListError> X11PointerPlatform::monitors(bool primaryOnly) {
  if (!usable()) {
    return std::unexpected(DisplayListError{noConnection});
  }
  if (!hasRandr15_) {
    return std::unexpected(DisplayListError{noRandr});
  }
  auto* c = connection_->get();
  xcb_generic_error_t* error = nullptr;
  // The final 1 asks for active monitors only.
  auto reply = x11Reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_->root(), 1), &error));
  if (!reply) {
    // A null reply without an error means that the connection failed, so there is no X error code
    // to pass on.
    const int code = error != nullptr ? error->error_code : requestFailed;
    std::free(error);
    return std::unexpected(DisplayListError{code});
  }
  std::vector<Rect> rects;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    // When no monitor is marked primary, this leaves an empty list, which is a success and not an
    // error.
    if (primaryOnly && !it.data->primary) {
      continue;
    }
    rects.push_back(Rect{double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)});
  }
  return rects;
}

Rect X11PointerPlatform::mainDisplayBounds() {
  // Falls back step by step, on an error as on an empty list: the primary monitor, the first one
  // listed, then the whole root window.
  if (auto primary = monitors(true); primary && !primary->empty()) {
    return primary->front();
  }
  if (auto all = monitors(false); all && !all->empty()) {
    return all->front();
  }
  return rootBounds();
}

std::expected<std::vector<Rect>, PointerPlatform::DisplayListError> X11PointerPlatform::activeDisplays(
    std::size_t capacity) {
  auto rects = monitors(false);
  // With three monitors and a capacity of 2, the first two in the server's order remain; an error
  // passes through unchanged.
  if (rects && rects->size() > capacity) {
    rects->resize(capacity);
  }
  return rects;
}

}  // namespace tavrin
