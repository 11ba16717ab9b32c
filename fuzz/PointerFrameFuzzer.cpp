// Property: of any bytes a caller writes into the pointer service's socket,
// read as a frame of input events, what is kept for a device is allowed on
// it (a pointer's motion, wheels or three buttons, never a key) and is the
// input's own events in their order, none made up. What is admitted into
// a device is that, with absolute values inside the device's span, or
// nothing when more is kept than one write carries.
//
// The same bytes read as a keyboard's events, as the service reads the
// seat's keyboards for an Escape watch: only Escape going down (value 1) is
// told, never another key, a release, a repeat or another event type.
#include "platform/uinput/KeyPress.h"
#include "pointerservice/PointerFrameFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrin::PointerFrameFilter;
  using Kind = tavrin::UinputDevice::Kind;
  std::vector<input_event> input(size / sizeof(input_event));
  if (!input.empty()) std::memcpy(input.data(), data, input.size() * sizeof(input_event));
  for (const input_event& event : input) {
    const tavrin::KeyPress press = tavrin::keyPress(event);
    const bool escapeDown = event.type == EV_KEY && event.code == KEY_ESC && event.value == 1;
    if ((press == tavrin::KeyPress::escape) != escapeDown) std::abort();
    if (press == tavrin::KeyPress::other && (event.type != EV_KEY || event.value != 1)) std::abort();
  }
  for (const Kind kind : {Kind::relative, Kind::absolute}) {
    std::vector<input_event> frame = input;
    const std::size_t kept = PointerFrameFilter::keep(kind, frame);
    if (kept > input.size()) std::abort();
    std::size_t next = 0;  // where in the input the last kept event came from, plus one
    for (std::size_t i = 0; i < kept; ++i) {
      const input_event& event = frame[i];
      if (!PointerFrameFilter::allows(kind, event)) std::abort();
      if (event.type == EV_KEY && event.code != BTN_LEFT && event.code != BTN_RIGHT && event.code != BTN_MIDDLE) {
        std::abort();
      }
      while (next < input.size() && std::memcmp(&input[next], &event, sizeof(event)) != 0) ++next;
      if (next == input.size()) std::abort();  // not from the input, or out of order
      ++next;
    }

    // The span from the input's first bytes, as a caller's rectangle would set it.
    int origin[2] = {0, 0};
    std::memcpy(origin, data, std::min(size, sizeof(origin)));
    const PointerFrameFilter::Span span{
        tavrin::UinputDevice::absoluteAxis(origin[0] % (1 << 20), origin[0] % (1 << 20) + (origin[1] & 0xffff) + 1),
        tavrin::UinputDevice::absoluteAxis(origin[1] % (1 << 20), origin[1] % (1 << 20) + (origin[0] & 0xffff) + 1)};
    std::vector<input_event> admitted = input;
    const std::size_t count = PointerFrameFilter::admit(kind, admitted, span);
    if (count != (kept < tavrin::UinputDevice::frameCapacity ? kept : 0)) std::abort();
    for (std::size_t i = 0; i < count; ++i) {
      const input_event& event = admitted[i];
      if (event.type != frame[i].type || event.code != frame[i].code) std::abort();
      if (event.type != EV_ABS) {
        if (event.value != frame[i].value) std::abort();
        continue;
      }
      const input_absinfo& axis = event.code == ABS_X ? span.x : span.y;
      if (event.value < axis.minimum || event.value > axis.maximum) std::abort();
      const bool inside = frame[i].value >= axis.minimum && frame[i].value <= axis.maximum;
      if (inside && event.value != frame[i].value) std::abort();
    }
  }
  return 0;
}
