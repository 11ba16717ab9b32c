#pragma once

#include "protocol/MousePacket.h"
#include "input/InputAction.h"

#include <expected>
#include <optional>

namespace tavrin {

// A stamped-only command (aim, drag start, drag end) arrived without its
// timestamp: the whole batch it came in is refused.
struct MissingTimestamp {
  friend bool operator==(const MissingTimestamp&, const MissingTimestamp&) = default;
};

// The action an authenticated packet asks for, copied bit for bit: no
// clamping, no rescaling. Heartbeat and arm ask for none; disarm asks for
// releaseAll, which bypasses the safety gate (the caller decides that).
std::expected<std::optional<InputAction>, MissingTimestamp> inputAction(const MousePacket& packet);

}  // namespace tavrin
