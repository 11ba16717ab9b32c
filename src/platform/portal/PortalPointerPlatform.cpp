#include "platform/portal/PortalPointerPlatform.h"

#include "platform/portal/PortalNames.h"
#ifdef TAVRIN_HAVE_LIBEI
#include "platform/portal/PortalEisSender.h"
#else
namespace tavrin {
// Built without libei, no grant carries a socket: there is never a sender.
class PortalEisSender {};
}  // namespace tavrin
#endif
#include "protocol/CommandBounds.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

#include <fcntl.h>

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
      monitors_(std::move(monitors)) {}

PortalPointerPlatform::~PortalPointerPlatform() = default;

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
      stepsPerNotch_ = grant_->desktop.wheelStepsPerNotch;
      streams_ = grant_->streams;
      displays_.clear();
      eis_.reset();
#ifdef TAVRIN_HAVE_LIBEI
      if (grant_->eis.isValid()) {
        eis_ = std::make_unique<PortalEisSender>(fcntl(grant_->eis.fileDescriptor(), F_DUPFD_CLOEXEC, 0),
                                                 grant_->desktop.edgeBarrier);
        eis_->settle(eisDevicesBound);
      }
#endif
      spansMonitors_ = !eis_ && spanMonitors();
      if (!spansMonitors_) {
        listDisplays();
      }
    }
  }
  if (grant_ && !spansMonitors_ && desktopPrimary() != listedPrimary_) {
    listDisplays();
  }
  // The monitors inside one stream may change order (another made primary)
  // or size while it lasts.
  if (grant_ && spansMonitors_ && monitors_() != displays_) {
    streams_ = grant_->streams;
    spansMonitors_ = spanMonitors();
    if (!spansMonitors_) listDisplays();
  }
#ifdef TAVRIN_HAVE_LIBEI
  // The compositor may give new devices with new regions (a monitor
  // plugged in); what it sent is read with every post.
  if (grant_ && eis_ && eis_->devicesChanged() != listedDevices_) {
    listDisplays();
  }
#endif
  return grant_;
}

// The portal lists the shared monitors in no fixed order (GNOME gave the
// second one first), libei its regions neither, and neither says which one
// is primary: the desktop's own word does, matched by place and size (a
// fractional scale may round a side either way). Where it gives none, the
// one at the origin, where desktops lay the primary out unless the user
// moved it.
void PortalPointerPlatform::listDisplays() {
#ifdef TAVRIN_HAVE_LIBEI
  if (eis_) {
    listedDevices_ = eis_->devicesChanged();
    streams_.clear();
    for (const Rect& region : eis_->regions()) {
      streams_.push_back({0, region});
    }
  }
#endif
  displays_.clear();
  for (const auto& stream : streams_) {
    displays_.push_back(stream.area);
  }
  listedPrimary_ = desktopPrimary();
  const auto near = [](double a, double b) { return std::abs(a - b) <= 1; };
  auto main = std::find_if(displays_.begin(), displays_.end(), [&](const Rect& area) {
    return listedPrimary_ && near(area.x, listedPrimary_->x) && near(area.y, listedPrimary_->y) &&
           near(std::abs(area.width), listedPrimary_->width) && near(std::abs(area.height), listedPrimary_->height);
  });
  if (main == displays_.end()) {
    main = std::find_if(displays_.begin(), displays_.end(), [](const Rect& area) { return area.x == 0 && area.y == 0; });
  }
  if (main != displays_.end()) std::rotate(displays_.begin(), main, main + 1);
}

std::optional<Rect> PortalPointerPlatform::desktopPrimary() const {
  if (auto said = share_->primary()) {
    return said;
  }
  if (grant_ && grant_->desktop.primary == PortalDesktop::Primary::sessionMonitors && monitors_) {
    const std::vector<Rect> monitors = monitors_();
    if (!monitors.empty()) return monitors.front();
  }
  return std::nullopt;
}

// One stream of the whole desktop (what Plasma 5 shares when asked for one
// source, PortalDesktop::oneSourceForTheDesktop) holds every monitor: the
// monitors the session shows, primary first, are the displays then, and
// points go to that stream.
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
#ifdef TAVRIN_HAVE_LIBEI
  // libei takes desktop-wide logical pixels, whatever the region's scale,
  // and carries them as 32-bit floats: the last double below an edge
  // would round onto it, outside the region.
  if (eis_) {
    const auto below = [](double value, double edge) {
      return std::min(value, double(std::nextafter(float(edge), 0.0f)));
    };
    const Point global{below(stream->area.minX() + x, stream->area.maxX()),
                       below(stream->area.minY() + y, stream->area.maxY())};
    if (!eis_->moveTo(global)) {
      return false;
    }
    placed_ = global;
    return true;
  }
#endif
  if (!notify(QStringLiteral("NotifyPointerMotionAbsolute"), grant, {QVariant::fromValue(uint(stream->node)), x, y})) {
    return false;
  }
  placed_ = Point{stream->area.minX() + x, stream->area.minY() + y};
  return true;
}

bool PortalPointerPlatform::button(const PortalGrant& grant, int code, bool pressed) {
#ifdef TAVRIN_HAVE_LIBEI
  if (eis_) {
    return eis_->button(std::uint32_t(code), pressed);
  }
#endif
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
#ifdef TAVRIN_HAVE_LIBEI
  if (eis_) {
    return eis_->motion(delta.dx, delta.dy);
  }
#endif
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
#ifdef TAVRIN_HAVE_LIBEI
  // libei's discrete unit: 120 a notch on every desktop that speaks it.
  if (eis_) {
    return eis_->scroll(-steps * 120);
  }
#endif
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

std::string PortalPointerPlatform::route() {
  if (!currentGrant()) {
    return {};
  }
  return eis_ ? "libei (the portal's ConnectToEIS)" : "the portal's notify calls";
}

}  // namespace tavrin
