#pragma once

#include "pointer/Point.h"
#include "platform/x11/X11Connection.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// A second client on the display that sees what the user would: it reads
// the real pointer, hears the pointer events the server delivers (XInput2
// on the root window) and types keys through XTest.
class X11Probe {
 public:
  struct PointerEvent {
    enum class Kind { press, release, motion };
    Kind kind;
    std::uint32_t button = 0;  // presses and releases
    Point root;
    bool leftHeld = false;  // button 1 down while this event happened
    std::uint32_t serverTime = 0;  // the server's clock when it happened, ms
  };

  explicit X11Probe(const std::string& display);

  std::optional<Point> pointer();

  // Waits until the pointer is at `expected` (within a pixel); returns the
  // last position read.
  std::optional<Point> waitForPointer(Point expected, std::chrono::milliseconds timeout = std::chrono::seconds(2));

  // Puts the pointer somewhere, waiting until the server moved it.
  void warp(Point point);

  // Reads delivered pointer events until `done` says the list is complete
  // or the time runs out; returns everything received in between.
  std::vector<PointerEvent> events(const std::function<bool(const std::vector<PointerEvent>&)>& done,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // Drops what has been delivered so far.
  void discardEvents();

  // Presses and releases the key of `keysym` (XK_Escape is 0xff1b).
  void tapKey(std::uint32_t keysym);

  xcb_connection_t* connection() const { return connection_.get(); }

 private:
  void read(std::vector<PointerEvent>& into);
  void sync();

  X11Connection connection_;
  std::uint8_t xinputOpcode_ = 0;
};

}  // namespace tavrin::test
