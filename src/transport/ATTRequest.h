#pragma once

#include "protocol/Bytes.h"
#include "transport/Central.h"
#include "transport/MutableCharacteristic.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tavrin {

// One read or write from a central. `value` holds the written bytes (none
// when the platform passed none); for a read, the transport sets it to the
// bytes to return before answering.
struct ATTRequest {
  Central central;
  std::shared_ptr<const MutableCharacteristic> characteristic;
  std::uint16_t offset = 0;
  std::optional<Bytes> value;
  // The peripheral layer's own handle for the request, to match the answer.
  std::uint64_t platformID = 0;
};

}  // namespace tavrin
