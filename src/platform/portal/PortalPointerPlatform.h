#pragma once

#include "output/PointerPlatform.h"
#include "platform/portal/PortalCallQueue.h"
#include "platform/portal/PortalGrantShare.h"

#include <QDBusConnection>
#include <QVariantList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class PortalEisSender;

// Pointer output through the portal's RemoteDesktop session, on the poster
// thread: through libei where the grant carries an EIS socket (the
// displays are then the regions its absolute device gives, points go out
// in desktop-wide logical pixels), else through the notify calls. Where Wayland forces a path of its own:
//  - no client learns where the cursor is: cursorLocation() answers where
//    this platform last placed it (the main display's centre before that),
//    and relative moves go out as relative motion, so the pointer moves on
//    from wherever the user's own mouse left it;
//  - absolute motion is addressed to a monitor's stream, in that stream's
//    own coordinates: a global point is mapped into the stream holding it;
//  - the displays are the streams the user shared; the main one is the
//    desktop's primary where the desktop says which it is, else the one at
//    the desktop's origin (the portal lists them in no fixed order); one
//    stream of the whole desktop is the monitors the session shows;
//  - every call needs the user's consent for this session: while none is
//    granted nothing is sent and post* return false.
// A button still held when the session ends cannot be released through it;
// the platform forgets it, and the desktop drops the session's device with
// everything it held.
// Calls go out through a PortalCallQueue, which keeps their order; the
// poster's thread never waits for the portal.
class PortalPointerPlatform final : public PointerPlatform {
 public:
  static constexpr int leftButton = 272;  // evdev BTN_LEFT
  static constexpr int rightButton = 273;  // evdev BTN_RIGHT
  static constexpr int noGrant = -1;  // display list error: nothing shared yet

  // The monitors the session shows, primary first, in global logical
  // pixels; callable from the poster's thread. Empty where none is known.
  using Monitors = std::function<std::vector<Rect>()>;

  // `bus` must be the connection that created the session.
  PortalPointerPlatform(QDBusConnection bus, std::shared_ptr<PortalGrantShare> share, Monitors monitors = {});
  ~PortalPointerPlatform() override;

  // How long the first post of a libei grant waits for the compositor's
  // devices (GNOME adds them 3-22 ms after Start's reply, KWin in a slow
  // VM 144 ms).
  static constexpr std::chrono::milliseconds eisDevicesBound{500};

  std::optional<Point> cursorLocation() override;
  bool postMouseEvent(MouseEventType type, Point point, MouseButton button) override;
  bool postRelativeMotion(Vector delta) override;
  bool postScroll(std::int32_t pixels) override;
  Rect mainDisplayBounds() override;
  std::expected<std::vector<Rect>, DisplayListError> activeDisplays(std::size_t capacity) override;
  CursorReads cursorReads() const override { return reads_; }
  std::string route() override;

 private:
  std::shared_ptr<const PortalGrant> currentGrant();
  bool spanMonitors();
  void listDisplays();
  std::optional<Rect> desktopPrimary() const;
  std::optional<Point> believed() const;
  bool moveTo(const PortalGrant& grant, Point point);
  bool button(const PortalGrant& grant, int code, bool pressed);
  bool notify(const QString& method, const PortalGrant& grant, QVariantList values);

  std::shared_ptr<PortalGrantShare> share_;
  std::unique_ptr<PortalCallQueue, void (*)(PortalCallQueue*)> calls_;
  Monitors monitors_;
  std::shared_ptr<const PortalGrant> grant_;
  // The grant's streams, with the area of a stream of the whole desktop
  // set to the monitors' box.
  std::vector<PortalStream> streams_;
  std::vector<Rect> displays_;
  bool spansMonitors_ = false;  // displays_ are the monitors inside one stream
  std::optional<Rect> listedPrimary_;  // the desktop's primary the displays were listed at
  std::optional<Point> placed_;
  std::unique_ptr<PortalEisSender> eis_;
  std::uint64_t listedDevices_ = 0;  // the sender's devicesChanged() the displays were listed at
  int scrollRemainder_ = 0;
  int stepsPerNotch_ = 1;
  CursorReads reads_{false, true, 0, 0};
};

}  // namespace tavrin
