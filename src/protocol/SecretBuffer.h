#pragma once

#include "protocol/LockedPages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tavrin {

// `size` bytes of key material in a slot of LockedPages: locked, out of core
// dumps, zeroed when released. A copy takes a slot of its own.
template <std::size_t size>
class SecretBuffer {
  static_assert(size <= LockedPages::slotSize);

 public:
  SecretBuffer() : slot_(LockedPages::acquire()) {}
  SecretBuffer(const SecretBuffer& other) : slot_(LockedPages::acquire()) { std::memcpy(slot_, other.slot_, size); }
  SecretBuffer& operator=(const SecretBuffer& other) {
    if (this != &other) std::memcpy(slot_, other.slot_, size);
    return *this;
  }
  ~SecretBuffer() { LockedPages::release(slot_); }

  std::span<std::uint8_t, size> bytes() { return std::span<std::uint8_t, size>(slot_, size); }
  std::span<const std::uint8_t, size> bytes() const { return std::span<const std::uint8_t, size>(slot_, size); }

 private:
  std::uint8_t* slot_;
};

}  // namespace tavrin
