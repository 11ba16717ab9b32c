/*
 * Tells why a packet was refused, in the order `open` makes its checks.
 */
#pragma once

namespace tavrin {

enum class PacketAuthenticationError {
  malformedPacket,
  unknownCommand,
  wrongSession,
  authenticationFailed,
};

}  // namespace tavrin
