#pragma once

#include <cstdint>

// Attribute permission bits of a characteristic's value.
namespace tavrin::AttributePermission {

inline constexpr std::uint8_t readable = 0x01;
inline constexpr std::uint8_t writeable = 0x02;
inline constexpr std::uint8_t readEncryptionRequired = 0x04;
inline constexpr std::uint8_t writeEncryptionRequired = 0x08;

}  // namespace tavrin::AttributePermission
