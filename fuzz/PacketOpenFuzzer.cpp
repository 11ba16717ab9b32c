// Property: whatever open() accepts re-seals to exactly the same bytes, and
// open() never throws or answers with a partial packet.
#include "protocol/SessionAuthenticator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <vector>

namespace {

const tavrin::SessionAuthenticator& authenticator() {
  static const tavrin::SessionAuthenticator instance = [] {
    tavrin::SymmetricKey::Storage key{};
    key.fill(0x24);
    return tavrin::SessionAuthenticator(tavrin::PairingCredential{0x01020304, tavrin::SymmetricKey(key)},
                                        tavrin::Bytes(16, 0x11));
  }();
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& session = authenticator();
  const tavrin::ByteView input(data, size);
  const auto opened = session.open(input);

  // Valid tags are out of reach for random bytes, so also try the input as a
  // body with its proper tag: that drives the success path too.
  if (size >= 2) {
    tavrin::MousePacket packet{};
    packet.command = static_cast<tavrin::MouseCommand>(data[0] % 11);
    packet.sessionID = session.sessionID();
    packet.counter = data[1];
    packet.x = static_cast<std::int16_t>(size * 31);
    if (data[0] & 0x80) packet.timestamp = static_cast<std::uint32_t>(size);
    const auto sealed = session.seal(packet);
    if (!sealed || session.open(*sealed) != packet) std::abort();
  }

  if (opened) {
    const auto resealed = session.seal(*opened);
    if (!resealed || resealed->size() != size || std::memcmp(resealed->data(), data, size) != 0) std::abort();
  }
  return 0;
}
