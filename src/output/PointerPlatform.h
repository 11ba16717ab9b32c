#pragma once

#include "output/MouseEventType.h"
#include "pointer/Point.h"
#include "pointer/Rect.h"
#include "pointer/Vector.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// What the event poster needs from the windowing system. Called only on the
// poster's thread; an implementation owns its own connection.
class PointerPlatform {
 public:
  static constexpr std::size_t displayCapacity = 32;

  // A display-list query that failed, with the platform's own code.
  struct DisplayListError {
    int code = 0;
  };

  virtual ~PointerPlatform() = default;

  // Absent when the position cannot be read (no display, say).
  virtual std::optional<Point> cursorLocation() = 0;

  // False when no event could be made; nothing is posted then.
  virtual bool postMouseEvent(MouseEventType type, Point point, MouseButton button) = 0;

  // Wayland compositors never tell a client where the cursor is. A platform
  // there answers cursorLocation() with where it last placed the pointer and
  // takes a relative move as relative motion, so the pointer moves on from
  // wherever the user's own mouse left it and the compositor keeps it on
  // its outputs. False when the platform has no relative motion: the poster
  // then places the pointer itself.
  //
  // Where it is accelerated: GNOME and KDE pass the portal's relative
  // motion on as it is (their desktop tests land +100,+50 exactly); libinput
  // under a wlroots compositor (and X) accelerates a uinput device's REL_X
  // and REL_Y with the user's pointer speed and profile, as it does their
  // mouse's (+100 became +79 at speed 0). We leave that be: a relative move
  // from the watch should feel like the user's own mouse, and aiming, where
  // exact positions matter, goes through absolute motion, which no
  // compositor accelerates.
  virtual bool postRelativeMotion(Vector /*delta*/) { return false; }

  // A vertical scroll by `pixels`, positive meaning up (content moves down).
  virtual bool postScroll(std::int32_t pixels) = 0;

  virtual Rect mainDisplayBounds() = 0;

  // At most `capacity` display rectangles, in the platform's order.
  virtual std::expected<std::vector<Rect>, DisplayListError> activeDisplays(std::size_t capacity) = 0;

  // How cursor reads were answered: from the position this platform keeps
  // (what it placed, corrected by the server's motion events) or by asking
  // the server. `tracking` is false when it cannot keep one at all.
  struct CursorReads {
    bool tracking = false;  // the server offers the motion events it needs
    bool placedOnly = false;  // the server never tells: reads give what we placed
    std::uint64_t tracked = 0;
    std::uint64_t queried = 0;
  };
  virtual CursorReads cursorReads() const { return {}; }

  // Which way the pointer reaches the desktop, where a platform has more
  // than one ("libei ..." or "the portal's notify calls"); empty otherwise.
  virtual std::string route() const { return {}; }

  // The poster has been quiet for a while: stop anything that costs while
  // nothing happens. The next call picks up again.
  virtual void pause() {}
};

}  // namespace tavrin
