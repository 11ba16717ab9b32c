#include "platform/portal/PortalPointerPlatform.h"

#include "platform/portal/PortalDesktop.h"
#include "platform/portal/PortalNames.h"
#include "protocol/CommandBounds.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

#include <algorithm>
#include <cmath>
#include <expected>
#include <span>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

// The portal takes positions inside [0, width) x [0, height) of a stream.
double inside(double value, double size) {
  return std::clamp(value, 0.0, std::nextafter(size, 0.0));
}

const PortalStream* streamFor(const std::vector<PortalStream>& streams, Point point) {
  const PortalStream* nearest = nullptr;
  double nearestDistance = 0;
  for (const auto& stream : streams) {
    if (stream.area.contains(point)) {
      return &stream;
    }
    const double dx = point.x - std::clamp(point.x, stream.area.minX(), stream.area.maxX());
    const double dy = point.y - std::clamp(point.y, stream.area.minY(), stream.area.maxY());
    const double distance = dx * dx + dy * dy;
    if (nearest == nullptr || distance < nearestDistance) {
      nearest = &stream;
      nearestDistance = distance;
    }
  }
  return nearest;
}

}  // namespace

PortalPointerPlatform::PortalPointerPlatform(QDBusConnection bus, std::shared_ptr<PortalGrantShare> share,
                                             Monitors monitors)
    : share_(std::move(share)),
      calls_(PortalCallQueue::start(std::move(bus))),
      monitors_(std::move(monitors)),
      stepsPerNotch_(stepsPerNotch(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                   qEnvironmentVariable("KDE_SESSION_VERSION"))) {}

int PortalPointerPlatform::stepsPerNotch(const QString& currentDesktop, const QString& kdeSessionVersion) {
  return isPlasma5(currentDesktop, kdeSessionVersion) ? 10 : 1;
}

// A new session starts afresh: where we placed the pointer in the old one
// says nothing about the new one's monitors. Without a session the last
// monitors stay, so the poster's arithmetic does not jump meanwhile.
std::shared_ptr<const PortalGrant> PortalPointerPlatform::currentGrant() {
  auto current = share_->current();
  if (current != grant_) {
    grant_ = current;
    if (grant_) {
      placed_.reset();
      scrollRemainder_ = 0;
      streams_ = grant_->streams;
      displays_.clear();
      if (!spanMonitors()) {
        for (const auto& stream : streams_) {
          displays_.push_back(stream.area);
        }
        // The portal lists the shared monitors in no fixed order (GNOME gave
        // the second one first) and never says which one is primary. Desktops
        // lay the primary out at the origin unless the user moved it, so that
        // one is the main display.
        const auto origin = std::find_if(displays_.begin(), displays_.end(),
                                         [](const Rect& area) { return area.x == 0 && area.y == 0; });
        if (origin != displays_.end()) std::rotate(displays_.begin(), origin, origin + 1);
      }
    }
  }
  return grant_;
}

// One stream of the whole desktop (what Plasma 5 shares when asked for one
// source) holds every monitor: the monitors the session shows, primary
// first, are the displays then, and points go to that stream.
bool PortalPointerPlatform::spanMonitors() {
  if (streams_.size() != 1 || !monitors_) {
    return false;
  }
  const std::vector<Rect> monitors = monitors_();
  if (monitors.empty()) {
    return false;
  }
  const Rect box = boundingBox(monitors);
  PortalStream& stream = streams_.front();
  if (monitors.size() < 2 || std::abs(stream.area.width) != box.width || std::abs(stream.area.height) != box.height) {
    return false;
  }
  stream.area = box;
  displays_ = monitors;
  return true;
}

bool PortalPointerPlatform::notify(const QString& method, const PortalGrant& grant, QVariantList values) {
  auto message = QDBusMessage::createMethodCall(portal::service, portal::desktopPath, portal::remoteDesktop, method);
  values.prepend(QVariantMap{});
  values.prepend(QVariant::fromValue(QDBusObjectPath(grant.sessionHandle)));
  message.setArguments(values);
  // A portal that went away must not be started again for a session it no
  // longer has.
  message.setAutoStartService(false);
  return calls_->enqueue(std::move(message));
}

std::optional<Point> PortalPointerPlatform::believed() const {
  if (placed_ || displays_.empty()) {
    return placed_;
  }
  return Point{displays_.front().midX(), displays_.front().midY()};
}

std::optional<Point> PortalPointerPlatform::cursorLocation() {
  currentGrant();
  const auto location = believed();
  if (location) {
    ++reads_.tracked;
  }
  return location;
}

bool PortalPointerPlatform::moveTo(const PortalGrant& grant, Point point) {
  const auto* stream = streamFor(streams_, point);
  if (stream == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y)) {
    return false;
  }
  const double x = inside(point.x - stream->area.minX(), std::abs(stream->area.width));
  const double y = inside(point.y - stream->area.minY(), std::abs(stream->area.height));
  if (!notify(QStringLiteral("NotifyPointerMotionAbsolute"), grant, {QVariant::fromValue(uint(stream->node)), x, y})) {
    return false;
  }
  placed_ = Point{stream->area.minX() + x, stream->area.minY() + y};
  return true;
}

bool PortalPointerPlatform::button(const PortalGrant& grant, int code, bool pressed) {
  return notify(QStringLiteral("NotifyPointerButton"), grant, {code, QVariant::fromValue(uint(pressed ? 1 : 0))});
}

// A button at the point cursorLocation() gave moves nothing: after
// relative motion the pointer is wherever the desktop put it, which we
// cannot read, and placing it at our last point would make it jump back.
bool PortalPointerPlatform::postMouseEvent(MouseEventType type, Point point, MouseButton which) {
  const auto grant = currentGrant();
  if (!grant) {
    return false;
  }
  const int code = which == MouseButton::right ? rightButton : leftButton;
  switch (type) {
    case MouseEventType::mouseMoved:
    case MouseEventType::leftMouseDragged:
      return moveTo(*grant, point);
    case MouseEventType::leftMouseDown:
    case MouseEventType::rightMouseDown:
      return (believed() == point || moveTo(*grant, point)) && button(*grant, code, true);
    case MouseEventType::leftMouseUp:
    case MouseEventType::rightMouseUp:
      return (believed() == point || moveTo(*grant, point)) && button(*grant, code, false);
  }
  return false;
}

bool PortalPointerPlatform::postRelativeMotion(Vector delta) {
  const auto grant = currentGrant();
  if (!grant || !std::isfinite(delta.dx) || !std::isfinite(delta.dy)) {
    return false;
  }
  return notify(QStringLiteral("NotifyPointerMotion"), *grant, {delta.dx, delta.dy});
}

// Whole wheel steps go out, the rest waits for the next scroll. The
// vertical axis counts down as positive, as a wheel turned towards the user
// does, so scrolling up is a negative step.
bool PortalPointerPlatform::postScroll(std::int32_t pixels) {
  const auto grant = currentGrant();
  if (!grant) {
    return false;
  }
  scrollRemainder_ += pixels;
  const int steps = scrollRemainder_ / scrollPointsPerCrownStep;
  scrollRemainder_ -= steps * scrollPointsPerCrownStep;
  if (steps == 0) {
    return true;
  }
  return notify(QStringLiteral("NotifyPointerAxisDiscrete"), *grant,
                {QVariant::fromValue(uint(0)), -steps * stepsPerNotch_});
}

Rect PortalPointerPlatform::mainDisplayBounds() {
  currentGrant();
  return displays_.empty() ? Rect{} : displays_.front();
}

std::expected<std::vector<Rect>, PointerPlatform::DisplayListError> PortalPointerPlatform::activeDisplays(
    std::size_t capacity) {
  currentGrant();
  if (displays_.empty()) {
    return std::unexpected(DisplayListError{noGrant});
  }
  std::vector<Rect> list(displays_.begin(), displays_.begin() + std::min(capacity, displays_.size()));
  return list;
}

}  // namespace tavrin
