// Property: of any bytes a caller writes into the pointer service's socket,
// read as a frame of input events, what is kept for a device is allowed on
// it (a pointer's motion, wheels or three buttons, never a key) and is the
// input's own events in their order, none made up.
#include "pointerservice/PointerFrameFilter.h"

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
  }
  return 0;
}
