#include "output/PointerPoster.h"

#include "pointer/AimProjection.h"
#include "pointer/DisplayBoundsLimiter.h"

#include <cmath>
#include <type_traits>

namespace tavrin {

namespace {

// Seconds for which `tick` holds the pointer still after a timed click or a drag's end, so the
// glide does not carry it off at once: a click handled at 10.00 lets it move again from 10.08.
constexpr double clickFreeze = 0.08;
constexpr double dragStartFreeze = 0.04;
constexpr double displayRefreshInterval = 1.0;

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};

}  // namespace

PointerPoster::PointerPoster(PointerPlatform& platform, Clock clock, EventSink eventSink)
    : platform_(platform), clock_(std::move(clock)), eventSink_(std::move(eventSink)) {}

void PointerPoster::handle(const InputAction& action) {
  const double now = clock_();
  std::visit(Overloaded{
                 [&](const action::Move& move) { handleMove(move, now); },
                 [&](const action::Scroll& scroll) { platform_.postScroll(scroll.delta); },
                 [&](const action::Aim& aim) { handleAim(aim, now); },
                 [&](const action::TimedClick& click) {
                   postClick(click.right ? MouseButton::right : MouseButton::left, rewind(click.timestamp, now));
                   freezeUntil_ = now + clickFreeze;
                 },
                 [&](const action::DragStart& start) { handleDragStart(start.timestamp, now); },
                 [&](const action::DragEnd& end) { handleDragEnd(end.timestamp, now); },
                 [&](const action::LeftClick&) {
                   postClick(MouseButton::left, platform_.cursorLocation().value_or(Point{}));
                 },
                 [&](const action::RightClick&) {
                   postClick(MouseButton::right, platform_.cursorLocation().value_or(Point{}));
                 },
                 [&](const action::Center&) { clear(); },
                 [&](const action::ReleaseAll&) { clear(); },
             },
             action);
}

void PointerPoster::handleMove(const action::Move& move, double now) {
  const Vector delta{double(move.dx), double(move.dy)};
  if (!eventSink_ && platform_.postRelativeMotion(delta)) {
    movedByCompositor_ = true;
    return;
  }
  refreshDisplays(now);
  const Point location = platform_.cursorLocation().value_or(Point{});
  emitMove(DisplayBoundsLimiter::target(location, delta, displays_));
}

void PointerPoster::handleAim(const action::Aim& aim, double now) {
  if (now - lastSample_ > aimGap) {
    filterX_.reset();
    filterY_.reset();
    timeline_.reset();
    // A click or drag whose moment fell in a pause happened where the
    // pointer rested, not where the new aim puts it.
    if (const auto rest = std::isfinite(lastSample_) ? knownPosition() : std::nullopt) {
      timeline_.record(*rest, now);
    }
    target_.reset();
    if (now >= pauseDragUntil_) release();
  }
  pauseDragUntil_ = 0;
  refreshDisplays(now);
  const double dt = timeline_.sample(aim.timestamp, now);
  lastSample_ = now;
  const Point projected = AimProjection::point(aim.left / 100.0, aim.up / 100.0, screen_, sensitivity_, vertical_,
                                               invertX_, invertY_);
  const Point filtered{filterX_.step(projected.x, dt), filterY_.step(projected.y, dt)};
  if (!target_) {
    // A new aim sequence starts where it points, without gliding there.
    shown_ = bounded(filtered);
    needsInitialMove_ = true;
    timeline_.record(shown_, now);
  }
  target_ = filtered;
}

void PointerPoster::handleDragStart(std::uint32_t timestamp, double now) {
  // A drag starts while aim samples are arriving, or in a pause where the
  // pointer rests where the last aim put it; from a pause it waits for aim
  // as long as a pause between samples may last.
  const bool paused = !aimIsRecent(now);
  if (dragging_ || (paused && (!std::isfinite(lastSample_) || !knownPosition()))) {
    return;
  }
  const Point point = rewind(timestamp, now);
  emitEvent(MouseEventType::leftMouseDown, point, MouseButton::left);
  dragging_ = true;
  freezeUntil_ = now + dragStartFreeze;
  if (paused) pauseDragUntil_ = now + aimGap;
}

void PointerPoster::handleDragEnd(std::uint32_t timestamp, double now) {
  if (!dragging_) {
    return;
  }
  const Point point = rewind(timestamp, now);
  emitEvent(MouseEventType::leftMouseDragged, point, MouseButton::left);
  emitEvent(MouseEventType::leftMouseUp, point, MouseButton::left);
  dragging_ = false;
  freezeUntil_ = now + clickFreeze;
}

void PointerPoster::tick() {
  const double now = clock_();
  if (!aimIsRecent(now)) {
    if (now < pauseDragUntil_) {
      return;
    }
    release();
    target_.reset();
    return;
  }
  if (!target_ || now < freezeUntil_) {
    timeline_.record(shown_, now);
    return;
  }
  const Point next = bounded(Point{shown_.x + (target_->x - shown_.x) * glideFactor,
                                   shown_.y + (target_->y - shown_.y) * glideFactor});
  timeline_.record(next, now);
  // A settled pointer makes no event traffic.
  if (!needsInitialMove_ && std::hypot(next.x - shown_.x, next.y - shown_.y) <= minimumStep) {
    return;
  }
  needsInitialMove_ = false;
  shown_ = next;
  emitMove(next);
}

bool PointerPoster::wantsTicks() const {
  return target_.has_value() || dragging_ || aimIsRecent(clock_());
}

// Where the pointer is, where we can know it: a platform that reads it, or
// one that only knows where it placed it, as long as nothing but us moved
// it since.
std::optional<Point> PointerPoster::knownPosition() {
  if (movedByCompositor_ && platform_.cursorReads().placedOnly) {
    return std::nullopt;
  }
  return platform_.cursorLocation().value_or(shown_);
}

void PointerPoster::configure(double sensitivity, double vertical, bool invertX, bool invertY) {
  sensitivity_ = sensitivity;
  vertical_ = vertical;
  invertX_ = invertX;
  invertY_ = invertY;
}

void PointerPoster::clear() {
  release();
  target_.reset();
  needsInitialMove_ = false;
  lastSample_ = -std::numeric_limits<double>::infinity();
  freezeUntil_ = 0;
  pauseDragUntil_ = 0;
  filterX_.reset();
  filterY_.reset();
  timeline_.reset();
}

void PointerPoster::refreshDisplays(double now) {
  if (now - lastDisplayRefresh_ < displayRefreshInterval) {
    return;
  }
  // Set before the queries, so a failing platform is also asked at most once a second.
  lastDisplayRefresh_ = now;
  screen_ = platform_.mainDisplayBounds();
  auto listed = platform_.activeDisplays(PointerPlatform::displayCapacity);
  if (!listed) {
    displays_ = {screen_};
    return;
  }
  if (listed->size() > PointerPlatform::displayCapacity) {
    listed->resize(PointerPlatform::displayCapacity);
  }
  // An empty list turns bounding off.
  displays_ = std::move(*listed);
}

// Where a stamped press or release lands: where the pointer was at the
// stamp, where we know that; else where it is. Where even that is unknown
// (the compositor moved it), the press goes where it is, unmoved: a
// platform takes the point cursorLocation() gave as "here".
Point PointerPoster::rewind(std::uint32_t timestamp, double now) {
  std::optional<Point> point;
  if (aimIsRecent(now)) {
    point = timeline_.point(timestamp, now);
  }
  if (!point) {
    point = knownPosition();
    if (!point) {
      return platform_.cursorLocation().value_or(shown_);
    }
  }
  shown_ = bounded(*point);
  emitMove(shown_);
  return shown_;
}

void PointerPoster::postClick(MouseButton button, Point point) {
  const bool right = button == MouseButton::right;
  emitEvent(right ? MouseEventType::rightMouseDown : MouseEventType::leftMouseDown, point, button);
  emitEvent(right ? MouseEventType::rightMouseUp : MouseEventType::leftMouseUp, point, button);
}

void PointerPoster::release() {
  if (!dragging_) {
    return;
  }
  emitEvent(MouseEventType::leftMouseUp, platform_.cursorLocation().value_or(shown_), MouseButton::left);
  dragging_ = false;
}

void PointerPoster::emitEvent(MouseEventType type, Point point, MouseButton button) {
  if (eventSink_) {
    eventSink_(type, point, button);
    return;
  }
  platform_.postMouseEvent(type, point, button);
}

void PointerPoster::emitMove(Point point) {
  movedByCompositor_ = false;
  emitEvent(dragging_ ? MouseEventType::leftMouseDragged : MouseEventType::mouseMoved, point, MouseButton::left);
}

Point PointerPoster::bounded(Point point) const {
  return DisplayBoundsLimiter::target(point, Vector{}, displays_);
}

}  // namespace tavrin
