#pragma once

#include <QUuid>

#include <cstdint>

namespace tavrin {

// A characteristic of a published service. It has no fixed value, so every
// read and write reaches the transport. Its identity is the object: each
// publication makes new ones.
class MutableCharacteristic {
 public:
  MutableCharacteristic(const QUuid& uuid, std::uint8_t properties, std::uint8_t permissions)
      : uuid_(uuid), properties_(properties), permissions_(permissions) {}

  const QUuid& uuid() const { return uuid_; }
  std::uint8_t properties() const { return properties_; }
  std::uint8_t permissions() const { return permissions_; }

 private:
  QUuid uuid_;
  std::uint8_t properties_;
  std::uint8_t permissions_;
};

}  // namespace tavrin
