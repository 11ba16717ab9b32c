// Property: whatever decodes re-encodes to the same 22 bytes.
#include "protocol/PairingMessage.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto message = tavrin::PairingMessage::decode(tavrin::ByteView(data, size));
  // Rejecting the input is a normal outcome; only a decoded message has to survive the round trip.
  if (!message) {
    return 0;
  }
  const auto encoded = message->data();
  // The order matters: encoded is dereferenced only once it holds a value, and equal sizes keep
  // memcmp inside both buffers.
  if (!encoded || size != encoded->size() || std::memcmp(encoded->data(), data, size) != 0) std::abort();
  return 0;
}
