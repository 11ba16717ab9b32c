#include "platform/uinput/UinputPointerPlatform.h"

#include "platform/uinput/PointerServiceClient.h"
#include "platform/uinput/UinputInputTrust.h"
#include "protocol/CommandBounds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <expected>
#include <limits>
#include <utility>

namespace tavrin {

namespace {

constexpr auto retryInterval = std::chrono::seconds(1);

// Displays that can be laid out; none at all leaves the fallback.
std::vector<Rect> usableDisplays(std::vector<Rect> displays) {
  std::erase_if(displays, [](const Rect& r) { return !r.isFinite() || r.width == 0 || r.height == 0; });
  if (displays.empty()) {
    displays.push_back(UinputPointerPlatform::fallbackDisplay);
  }
  return displays;
}

int axisValue(double value, double minimum, double maximum) {
  const double low = std::floor(minimum);
  const double high = std::max(low, std::ceil(maximum) - 1);
  if (!std::isfinite(value)) {
    return static_cast<int>(std::isnan(value) ? low : (value < 0 ? low : high));
  }
  return static_cast<int>(std::clamp(std::round(value), low, high));
}

// Whole units out of a running sum; the fraction stays for the next call.
int takeWhole(double& remainder, double add) {
  if (std::isfinite(add)) {
    remainder += add;
  }
  const double whole = std::trunc(std::clamp(remainder, -1e9, 1e9));
  remainder -= whole;
  return static_cast<int>(whole);
}

unsigned short buttonCode(MouseEventType type) {
  return type == MouseEventType::rightMouseDown || type == MouseEventType::rightMouseUp ? BTN_RIGHT : BTN_LEFT;
}

}  // namespace

// Directly where this user may write the node (root, a rule of the user's
// own), through the pointer service otherwise; asked at every attempt, so a
// change either way is followed.
UinputPointerPlatform::UinputPointerPlatform(std::vector<Rect> displays, std::string path)
    : UinputPointerPlatform(std::move(displays), [path = std::move(path)](Kind kind, Rect layout) {
        if (uinputWritable(path)) {
          return UinputDevice::create(path, kind, layout);
        }
        return PointerServiceClient().open(kind, layout).value_or(UinputDevice());
      }) {}

UinputPointerPlatform::UinputPointerPlatform(std::vector<Rect> displays, DeviceOpener opener, Clock clock)
    : displays_(usableDisplays(std::move(displays))),
      layout_(boundingBox(displays_)),
      range_(layout_),
      opener_(std::move(opener)),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {
  usable();
}

UinputPointerPlatform::~UinputPointerPlatform() {
  releaseHeld();
}

void UinputPointerPlatform::followDisplays(std::shared_ptr<const UinputDisplayLayout> layout) {
  followed_ = std::move(layout);
  followedGeneration_ = 0;
  refreshDisplays();
}

void UinputPointerPlatform::refreshDisplays() {
  if (!followed_) {
    return;
  }
  auto changed = followed_->changedSince(followedGeneration_);
  if (!changed) {
    return;
  }
  displays_ = usableDisplays(std::move(*changed));
  layout_ = boundingBox(displays_);
}

void UinputPointerPlatform::releaseHeld() {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i]) {
      const input_event release = inputEvent(EV_KEY, i == 0 ? BTN_LEFT : BTN_RIGHT, 0);
      device(*held_[i]).writeFrame({&release, 1});
      held_[i].reset();
    }
  }
}

bool UinputPointerPlatform::usable() {
  refreshDisplays();
  if (relative_.open() && absolute_.open()) {
    return true;
  }
  const auto now = clock_();
  if (lastAttempt_ && now - *lastAttempt_ < retryInterval) {
    return false;
  }
  lastAttempt_ = now;
  range_ = layout_;
  relative_ = opener_(Kind::relative, range_);
  absolute_ = relative_.open() ? opener_(Kind::absolute, range_) : UinputDevice();
  absoluteSent_ = {0, 0};
  if (!absolute_.open()) {
    relative_.reset();
    return false;
  }
  return true;
}

bool UinputPointerPlatform::send(Kind kind, std::span<const input_event> events) {
  if (device(kind).writeFrame(events)) {
    return true;
  }
  lose();
  return false;
}

// A device is gone or refuses writes: the kernel released what the lost
// device held; release what the other one holds, then drop both, so the
// next attempt makes a matching pair.
void UinputPointerPlatform::lose() {
  releaseHeld();
  relative_.reset();
  absolute_.reset();
  lastAttempt_ = clock_();
}

std::optional<Point> UinputPointerPlatform::cursorLocation() {
  if (placed_) {
    return placed_;
  }
  const Rect main = mainDisplayBounds();
  return Point{main.midX(), main.midY()};
}

std::array<int, 2> UinputPointerPlatform::absoluteValue(Point point) const {
  // From the box now into the range the device was made with.
  const auto scaled = [](double value, double fromMin, double fromMax, double toMin, double toMax) {
    return toMin + (value - fromMin) * ((toMax - toMin) / (fromMax - fromMin));
  };
  const double x = scaled(point.x, layout_.minX(), layout_.maxX(), range_.minX(), range_.maxX());
  const double y = scaled(point.y, layout_.minY(), layout_.maxY(), range_.minY(), range_.maxY());
  return {axisValue(x, range_.minX(), range_.maxX()), axisValue(y, range_.minY(), range_.maxY())};
}

bool UinputPointerPlatform::postMouseEvent(MouseEventType type, Point point, MouseButton /*button*/) {
  if (!usable()) {
    return false;
  }
  const bool press = type == MouseEventType::leftMouseDown || type == MouseEventType::rightMouseDown;
  const bool release = type == MouseEventType::leftMouseUp || type == MouseEventType::rightMouseUp;
  const unsigned short code = buttonCode(type);
  auto& holder = held_[code == BTN_LEFT ? 0 : 1];
  // A click at the position we answered for the cursor, when that answer
  // was a guess (nothing placed yet, or relative motion moved the pointer
  // on), happens where the user sees the pointer: the compositor alone
  // knows where that is, so the button goes without a move.
  const bool guessed = !placed_ || movedSincePlaced_;
  const bool stay = (press || release) && guessed && cursorLocation() == point;
  if (stay) {
    return postButtonInPlace(code, press);
  }
  // A button already down stays with the device that pressed it.
  const bool alreadyDown = press && holder;
  const auto [x, y] = absoluteValue(point);
  std::array<input_event, 4> frame{};
  std::size_t count = 0;
  // The kernel passes on no axis value equal to the axis's last, so the
  // point placed last, placed again, would leave a pointer moved since (by
  // our relative motion, by the user's own mouse) where it is: X steps
  // aside and back within the frame then, and readers take the last value.
  if (x == absoluteSent_[0] && y == absoluteSent_[1]) {
    frame[count++] = inputEvent(EV_ABS, ABS_X, x > std::floor(range_.minX()) ? x - 1 : x + 1);
  }
  frame[count++] = inputEvent(EV_ABS, ABS_X, x);
  frame[count++] = inputEvent(EV_ABS, ABS_Y, y);
  // A button goes with its position, in the same frame, on the device that holds it.
  const bool buttonHere = (press && !alreadyDown) || (release && (!holder || *holder == Kind::absolute));
  if (buttonHere) {
    frame[count++] = inputEvent(EV_KEY, code, press ? 1 : 0);
  }
  if (!send(Kind::absolute, std::span(frame).first(count))) {
    return false;
  }
  absoluteSent_ = {x, y};
  placed_ = Point{double(x), double(y)};
  movedSincePlaced_ = false;
  if (release && !buttonHere) {
    const input_event event = inputEvent(EV_KEY, code, 0);
    if (!send(*holder, {&event, 1})) {
      return false;
    }
  }
  if (press && !holder) {
    holder = Kind::absolute;
  } else if (release) {
    holder.reset();
  }
  return true;
}

bool UinputPointerPlatform::postButtonInPlace(unsigned short code, bool press) {
  auto& holder = held_[code == BTN_LEFT ? 0 : 1];
  if (press && holder) {
    return true;  // already down
  }
  const Kind kind = !press && holder ? *holder : Kind::relative;
  const input_event event = inputEvent(EV_KEY, code, press ? 1 : 0);
  if (!send(kind, {&event, 1})) {
    return false;
  }
  holder = press ? std::optional<Kind>(kind) : std::nullopt;
  return true;
}

bool UinputPointerPlatform::postRelativeMotion(Vector delta) {
  if (!usable()) {
    return false;
  }
  const int dx = takeWhole(remainderX_, delta.dx);
  const int dy = takeWhole(remainderY_, delta.dy);
  movedSincePlaced_ = true;
  if (dx == 0 && dy == 0) {
    return true;
  }
  const std::array frame{inputEvent(EV_REL, REL_X, dx), inputEvent(EV_REL, REL_Y, dy)};
  return send(Kind::relative, frame);
}

// High-resolution units go out with every scroll; a classic notch only
// once the sum has reached one, as a real high-resolution wheel does.
bool UinputPointerPlatform::postScroll(std::int32_t pixels) {
  if (!usable()) {
    return false;
  }
  constexpr std::int64_t unitsPerPixel = hiResPerNotch / scrollPointsPerCrownStep;
  constexpr std::int64_t limit = std::numeric_limits<int>::max() / 2;
  const int hiRes = static_cast<int>(std::clamp(std::int64_t(pixels) * unitsPerPixel, -limit, limit));
  if (hiRes == 0) {
    return true;
  }
  wheelRemainder_ += hiRes;
  const int notches = wheelRemainder_ / hiResPerNotch;
  wheelRemainder_ -= notches * hiResPerNotch;
  std::array frame{inputEvent(EV_REL, REL_WHEEL_HI_RES, hiRes), inputEvent(EV_REL, REL_WHEEL, notches)};
  return send(Kind::relative, std::span(frame).first(notches != 0 ? 2 : 1));
}

Rect UinputPointerPlatform::mainDisplayBounds() {
  refreshDisplays();
  return displays_.front();
}

std::expected<std::vector<Rect>, PointerPlatform::DisplayListError> UinputPointerPlatform::activeDisplays(
    std::size_t capacity) {
  refreshDisplays();
  std::vector<Rect> displays(displays_.begin(), displays_.begin() + std::min(capacity, displays_.size()));
  return displays;
}

}  // namespace tavrin
