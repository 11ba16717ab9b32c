#pragma once

#include <cstdint>

// Characteristic property bits, as the GATT declaration carries them.
namespace tavrin::CharacteristicProperty {

inline constexpr std::uint8_t read = 0x02;
inline constexpr std::uint8_t writeWithoutResponse = 0x04;
inline constexpr std::uint8_t write = 0x08;
inline constexpr std::uint8_t notify = 0x10;

}  // namespace tavrin::CharacteristicProperty
