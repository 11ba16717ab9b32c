/*
 * Turns short command descriptions into sealed packets for one session. seal() and batch() both go
 * through packet(), which adds the session ID and the next counter value, so they share one number
 * sequence.
 */
#pragma once

#include "protocol/Bytes.h"
#include "protocol/MousePacket.h"
#include "protocol/PairingCredential.h"
#include "protocol/SessionAuthenticator.h"

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tavrin::test {

// One command as the watch sends it.
struct Send {
  MouseCommand command = MouseCommand::heartbeat;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::optional<std::uint32_t> timestamp;
};

// The watch's side of one session: seals sends with a rising counter.
class WatchSender {
 public:
  WatchSender(const PairingCredential& credential, ByteView sessionNonce) : session_(credential, sessionNonce) {}

  Bytes seal(const Send& send) { return *session_.seal(packet(send)); }

  // Packets come back in the order given, with consecutive counters: a first batch of three
  // carries 1, 2 and 3.
  std::vector<Bytes> batch(std::initializer_list<Send> sends) {
    std::vector<Bytes> packets;
    for (const Send& send : sends) packets.push_back(seal(send));
    return packets;
  }

  // Uses up a counter value even if the packet is never sealed. The increment comes first, so the
  // first packet carries 1 and counter() gives the last number used.
  MousePacket packet(const Send& send) {
    return MousePacket{send.command, session_.sessionID(), ++counter_, send.x, send.y, send.timestamp};
  }

  const SessionAuthenticator& session() const { return session_; }
  std::uint32_t counter() const { return counter_; }

 private:
  SessionAuthenticator session_;
  std::uint32_t counter_ = 0;
};

}  // namespace tavrin::test
