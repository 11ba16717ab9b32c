#pragma once

#include "platform/uinput/UinputDevice.h"

#include <linux/input.h>

#include <cstddef>
#include <span>

namespace tavrin {

// What the pointer service lets through from a caller's frame into one of
// its devices: a pointer's motion, wheels and three buttons, and nothing
// else. The device was made with these capabilities only, but a caller's
// bytes are not trusted to stay within them; no key, no switch, no LED, no
// force feedback, no other kind of event is ever written.
class PointerFrameFilter {
 public:
  // Whether a device of `kind` may emit `event`. Frame ends are not events
  // here (the writer ends each frame itself), nor is SYN_DROPPED, which
  // would make readers resync.
  static bool allows(UinputDevice::Kind kind, const input_event& event);

  // Keeps the allowed events at the front of `frame`, in their order;
  // returns how many there are.
  static std::size_t keep(UinputDevice::Kind kind, std::span<input_event> frame);

  // The span an absolute device's axes were made with.
  struct Span {
    input_absinfo x{};
    input_absinfo y{};
  };

  // What goes into the device: the kept events, absolute values clamped to
  // `span` (the kernel passes any value on), or nothing at all when more
  // remain than one write carries: a frame cut short would be a different
  // gesture (a press without its motion).
  static std::size_t admit(UinputDevice::Kind kind, std::span<input_event> frame, const Span& span);
};

}  // namespace tavrin
