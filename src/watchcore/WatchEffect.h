#pragma once

#include "protocol/MousePacket.h"

#include <variant>

namespace tavrin {

// What the caller of the watch control state must carry out, in order.
namespace effect {

// Seal and write the packet. Reliable writes are acknowledged and may wait
// in a short queue; unreliable ones are fire-and-forget.
struct Send {
  MousePacket packet;
  bool reliable = false;
  friend bool operator==(const Send&, const Send&) = default;
};

struct StartMotion {
  friend bool operator==(const StartMotion&, const StartMotion&) = default;
};

struct StopMotion {
  friend bool operator==(const StopMotion&, const StopMotion&) = default;
};

// Drop the Bluetooth link.
struct Disconnect {
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};

}  // namespace effect

using WatchEffect = std::variant<effect::Send, effect::StartMotion, effect::StopMotion, effect::Disconnect>;

}  // namespace tavrin
