#pragma once

#include "protocol/Bytes.h"

#include <string>
#include <string_view>

namespace tavrin::test {

// Hex text to bytes; spaces are ignored so vectors can be grouped.
Bytes fromHex(std::string_view hex);
std::string toHex(ByteView bytes);

}  // namespace tavrin::test
