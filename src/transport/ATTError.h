#pragma once

#include <cstdint>

namespace tavrin {

// The ATT results the transport answers requests with.
enum class ATTError : std::uint8_t {
  success = 0x00,
  invalidOffset = 0x07,
  invalidAttributeValueLength = 0x0d,
  unlikelyError = 0x0e,
};

}  // namespace tavrin
