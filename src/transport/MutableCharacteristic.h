#pragma once

#include "protocol/Bytes.h"
#include "transport/Central.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <utility>

namespace tavrin {

// A characteristic of a published service. It has no fixed value, so every
// read and write reaches the transport. Its identity is the object: each
// publication makes new ones.
class MutableCharacteristic {
 public:
  // A write the platform may take on a thread of its own instead of handing
  // it to the delegate on the main thread: a plain write of a whole value
  // (no offset) from a central it knows, wanting no reply. True when the
  // value was taken. Called on any thread, so it must be safe there.
  using DirectWrite = std::function<bool(const Central& central, ByteView value)>;

  MutableCharacteristic(const QUuid& uuid, std::uint8_t properties, std::uint8_t permissions,
                        DirectWrite directWrite = {})
      : uuid_(uuid), properties_(properties), permissions_(permissions), directWrite_(std::move(directWrite)) {}

  const QUuid& uuid() const { return uuid_; }
  std::uint8_t properties() const { return properties_; }
  std::uint8_t permissions() const { return permissions_; }
  const DirectWrite& directWrite() const { return directWrite_; }

 private:
  QUuid uuid_;
  std::uint8_t properties_;
  std::uint8_t permissions_;
  DirectWrite directWrite_;
};

}  // namespace tavrin
