#pragma once

#include <QUuid>

namespace tavrin {

// A peer connected to the peripheral, named by a UUID that stays the same
// across its reconnections.
struct Central {
  QUuid identifier;

  friend bool operator==(const Central&, const Central&) = default;
};

}  // namespace tavrin
