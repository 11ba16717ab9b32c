/*
 * Translates one packet into the receiver's action vocabulary. The result has three outcomes: an
 * error for a missing timestamp, an empty optional for a command that posts nothing, or the action
 * itself.
 */
#include "input/CommandMapping.h"

namespace tavrin {

namespace {

// A timestamp decides the type: stamped clicks of either side become TimedClick with a flag,
// unstamped ones become LeftClick or RightClick.
InputAction click(const MousePacket& packet, bool right) {
  if (packet.timestamp) {
    return action::TimedClick{right, *packet.timestamp};
  }
  if (right) {
    return action::RightClick{};
  }
  return action::LeftClick{};
}

}  // namespace

std::expected<std::optional<InputAction>, MissingTimestamp> inputAction(const MousePacket& packet) {
  const bool stampedOnly = packet.command == MouseCommand::aim || packet.command == MouseCommand::dragStart ||
                           packet.command == MouseCommand::dragEnd;
  // Must come before the switch, whose aim and drag cases read the timestamp without testing it.
  if (stampedOnly && !packet.timestamp) {
    return std::unexpected(MissingTimestamp{});
  }
  switch (packet.command) {
    case MouseCommand::heartbeat:
    case MouseCommand::arm:
      return std::nullopt;
    case MouseCommand::move:
      return action::Move{packet.x, packet.y};
    case MouseCommand::leftClick:
      return click(packet, false);
    case MouseCommand::rightClick:
      return click(packet, true);
    case MouseCommand::scroll:
      // Scrolling uses only y; the packet's x is ignored.
      return action::Scroll{packet.y};
    case MouseCommand::disarm:
      return action::ReleaseAll{};
    case MouseCommand::aim:
      return action::Aim{packet.x, packet.y, *packet.timestamp};
    case MouseCommand::dragStart:
      return action::DragStart{*packet.timestamp};
    case MouseCommand::dragEnd:
      return action::DragEnd{*packet.timestamp};
    case MouseCommand::center:
      return action::Center{};
  }
  // A command value outside the cases above asks for no action.
  return std::nullopt;
}

}  // namespace tavrin
