/*
 * Reduces a caller's frame, in place, to what one kind of pointer device may emit. The admit
 * method runs keep, which tests each event with allows, then rejects an oversized frame whole and
 * clamps the absolute values that remain.
 */
#include "pointerservice/PointerFrameFilter.h"

#include <algorithm>

namespace tavrin {

namespace {

bool isButton(unsigned short code) {
  return code == BTN_LEFT || code == BTN_RIGHT || code == BTN_MIDDLE;
}

bool isRelativeAxis(unsigned short code) {
  switch (code) {
    case REL_X:
    case REL_Y:
    case REL_WHEEL:
    case REL_HWHEEL:
    case REL_WHEEL_HI_RES:
    case REL_HWHEEL_HI_RES:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PointerFrameFilter::allows(UinputDevice::Kind kind, const input_event& event) {
  switch (event.type) {
    case EV_KEY:
      // Pressed or released: an autorepeat is a keyboard's.
      return isButton(event.code) && (event.value == 0 || event.value == 1);
    case EV_REL:
      return kind == UinputDevice::Kind::relative && isRelativeAxis(event.code);
    case EV_ABS:
      return kind == UinputDevice::Kind::absolute && (event.code == ABS_X || event.code == ABS_Y);
    default:
      return false;
  }
}

std::size_t PointerFrameFilter::keep(UinputDevice::Kind kind, std::span<input_event> frame) {
  // Order is preserved, but what lies past the returned count is leftover data, so callers must
  // use only the first count events.
  const auto end =
      std::remove_if(frame.begin(), frame.end(), [kind](const input_event& event) { return !allows(kind, event); });
  return static_cast<std::size_t>(end - frame.begin());
}

std::size_t PointerFrameFilter::admit(UinputDevice::Kind kind, std::span<input_event> frame, const Span& span) {
  const std::size_t count = keep(kind, frame);
  if (count > UinputDevice::frameCapacity - 1) {
    return 0;  // the writer adds the frame's SYN_REPORT
  }
  for (input_event& event : frame.first(count)) {
    if (event.type == EV_ABS) {
      // Anything but ABS_X is ABS_Y here, because keep has dropped the other axes. With x from 0
      // to 1919, a value of 5000 becomes 1919.
      const input_absinfo& axis = event.code == ABS_X ? span.x : span.y;
      event.value = std::clamp(event.value, axis.minimum, axis.maximum);
    }
  }
  return count;
}

}  // namespace tavrin
