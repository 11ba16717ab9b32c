// Property: a batch is accepted only when every packet in it is one the
// sealing side would seal in this session, byte for byte, and the accepted
// packets of all batches rise strictly in counter; each accepted action is
// the mapped, clamped action of one of those packets, in order. The key and
// nonce are the same for every input, so a packet sealed for one input is
// authentic in the next (the fuzzer carries such bytes over): a packet
// counts as the sealing side's when its own seal of what the packet says
// gives the same bytes.
#include "input/CommandBatchCheck.h"
#include "input/CommandMapping.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace tavrin;

PairingCredential credential() {
  SymmetricKey::Storage key{};
  key.fill(0x42);
  return PairingCredential{0x0badcafe, SymmetricKey(key)};
}

const Bytes sessionNonce(16, 0x21);

struct Sealed {
  Bytes bytes;
  MousePacket packet;
};

// Reads the fuzzer's bytes one at a time, zero once they run out.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  Bytes take(std::size_t count) {
    Bytes taken;
    while (count-- > 0 && !done()) taken.push_back(next());
    return taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The watch's packets of this session, counters 1..n, commands and values
// from the script.
std::vector<Sealed> sealPool(const SessionAuthenticator& session, Script& script) {
  std::vector<Sealed> pool;
  const std::size_t count = 1 + script.next() % 8;
  pool.reserve(count);
  for (std::uint32_t counter = 1; counter <= count; ++counter) {
    const std::uint8_t shape = script.next();
    MousePacket packet{static_cast<MouseCommand>(shape % 11), session.sessionID(), counter,
                       static_cast<std::int16_t>(script.next() * 97 - 12000),
                       static_cast<std::int16_t>(script.next() * 89 - 11000), std::nullopt};
    if (shape & 0x80) packet.timestamp = counter * 8;
    if (auto sealed = session.seal(packet)) pool.push_back({*sealed, packet});
  }
  return pool;
}

Bytes nextPacket(const std::vector<Sealed>& pool, const SessionAuthenticator& stranger, Script& script) {
  const std::uint8_t op = script.next();
  const Sealed& pick = pool[script.next() % pool.size()];
  switch (op % 5) {
    case 0:
    case 1:
      return pick.bytes;
    case 2: {
      Bytes mutated = pick.bytes;
      mutated[script.next() % mutated.size()] ^= static_cast<std::uint8_t>(1 + script.next() % 255);
      return mutated;
    }
    case 3:
      return script.take(script.next() % 26);
    default: {
      // The same command, sealed in another session.
      MousePacket elsewhere = pick.packet;
      elsewhere.sessionID = stranger.sessionID();
      return stranger.seal(elsewhere).value_or(Bytes{});
    }
  }
}

// What an authentic packet says; nothing for bytes the sealing side would
// not have sealed (forged, altered, or another session's).
std::optional<MousePacket> sealedBy(const SessionAuthenticator& session, const Bytes& bytes) {
  const auto opened = session.open(bytes);
  if (!opened) return std::nullopt;
  const auto resealed = session.seal(*opened);
  if (!resealed || *resealed != bytes) return std::nullopt;
  return *opened;
}

InputAction expected(const MousePacket& packet) {
  if (packet.command == MouseCommand::disarm) return action::ReleaseAll{};
  return InputSafetyGate::clamped(**inputAction(packet));
}

// Each action must be the action of a later packet of the batch than the last.
void checkActions(const std::vector<MousePacket>& batch, const std::vector<InputAction>& actions) {
  std::size_t from = 0;
  for (const InputAction& action : actions) {
    bool found = false;
    while (!found && from < batch.size()) {
      const MousePacket& packet = batch[from++];
      found = packet.command != MouseCommand::heartbeat && packet.command != MouseCommand::arm &&
              expected(packet) == action;
    }
    if (!found) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  const SessionAuthenticator session(credential(), sessionNonce);
  const SessionAuthenticator stranger(credential(), Bytes(16, 0x22));
  const std::vector<Sealed> pool = sealPool(session, script);
  if (pool.empty()) return 0;

  CommandBatchCheck check;
  check.gate.setConnected(true);
  check.gate.setAccessibilityGranted(true);
  check.beginSession(credential(), sessionNonce);
  ConnectionMetrics metrics;
  ControlTime now{};
  std::uint32_t lastAccepted = 0;

  while (!script.done()) {
    std::vector<Bytes> batch(script.next() % 6);
    for (Bytes& packet : batch) packet = nextPacket(pool, stranger, script);
    now += std::chrono::milliseconds(script.next() * 20);
    const auto accepted = check.check(batch, now, now, metrics);
    if (!accepted) continue;
    std::vector<MousePacket> packets;
    for (const Bytes& bytes : batch) {
      const auto packet = sealedBy(session, bytes);
      if (!packet || packet->counter <= lastAccepted) std::abort();
      lastAccepted = packet->counter;
      packets.push_back(*packet);
    }
    if (accepted->size() > batch.size()) std::abort();
    checkActions(packets, *accepted);
  }
  return 0;
}
