#pragma once

#include "pointer/Point.h"

#include <ostream>

namespace tavrin {

// Readable points in test failures.
inline void PrintTo(const Point& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}

}  // namespace tavrin
