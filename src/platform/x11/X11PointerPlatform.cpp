#include "platform/x11/X11PointerPlatform.h"

#include <xcb/randr.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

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
  return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

bool extensionPresent(xcb_connection_t* connection, xcb_extension_t* extension) {
  const auto* data = xcb_get_extension_data(connection, extension);
  return data != nullptr && data->present;
}

bool randr15(xcb_connection_t* connection) {
  if (!extensionPresent(connection, &xcb_randr_id)) {
    return false;
  }
  auto version = x11Reply(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
  return version && (version->major_version > 1 || version->minor_version >= 5);
}

}  // namespace

X11PointerPlatform::X11PointerPlatform(std::string displayName) : displayName_(std::move(displayName)) {
  usable();
}

// Connects on first use and again, at most once a second, after the server
// went away, so a restarted display is picked up without a restart of ours.
bool X11PointerPlatform::usable() {
  if (connection_ && !connection_->broken()) {
    return true;
  }
  const auto now = std::chrono::steady_clock::now();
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
  return !connection_->broken();
}

std::optional<Point> X11PointerPlatform::cursorLocation() {
  if (!usable()) {
    return std::nullopt;
  }
  auto* c = connection_->get();
  auto reply = x11Reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_->root()), nullptr));
  if (!reply) {
    return std::nullopt;
  }
  return Point{double(reply->root_x), double(reply->root_y)};
}

bool X11PointerPlatform::fakeInput(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
  if (!usable() || !hasXTest_) {
    return false;
  }
  xcb_test_fake_input(connection_->get(), type, detail, XCB_CURRENT_TIME, connection_->root(), x, y, 0);
  return true;
}

bool X11PointerPlatform::motionTo(Point point) {
  // Detail 0: absolute coordinates on the root window.
  return fakeInput(XCB_MOTION_NOTIFY, 0, toX11(point.x), toX11(point.y));
}

bool X11PointerPlatform::postMouseEvent(MouseEventType type, Point point, MouseButton button) {
  const std::uint8_t x11Button = button == MouseButton::right ? rightButton : leftButton;
  // Like a hardware event, a button event happens at its own position.
  bool posted = motionTo(point);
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
  xcb_flush(connection_->get());
  return !connection_->broken();
}

bool X11PointerPlatform::click(std::uint8_t button) {
  return fakeInput(XCB_BUTTON_PRESS, button) && fakeInput(XCB_BUTTON_RELEASE, button);
}

// X has no pixel scrolling through XTest: whole wheel clicks go out and the
// rest is carried into the next scroll.
bool X11PointerPlatform::postScroll(std::int32_t pixels) {
  if (!usable() || !hasXTest_) {
    return false;
  }
  scrollRemainder_ += pixels;
  const int clicks = scrollRemainder_ / pixelsPerWheelClick;
  scrollRemainder_ -= clicks * pixelsPerWheelClick;
  const std::uint8_t button = clicks > 0 ? wheelUp : wheelDown;
  for (int i = 0; i < std::abs(clicks); ++i) {
    click(button);
  }
  xcb_flush(connection_->get());
  return !connection_->broken();
}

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
  auto reply = x11Reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_->root(), 1), &error));
  if (!reply) {
    const int code = error != nullptr ? error->error_code : requestFailed;
    std::free(error);
    return std::unexpected(DisplayListError{code});
  }
  std::vector<Rect> rects;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    if (primaryOnly && !it.data->primary) {
      continue;
    }
    rects.push_back(Rect{double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)});
  }
  return rects;
}

Rect X11PointerPlatform::mainDisplayBounds() {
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
  if (rects && rects->size() > capacity) {
    rects->resize(capacity);
  }
  return rects;
}

}  // namespace tavrin
