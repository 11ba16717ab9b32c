/*
 * Lets googletest print a point as "(3, 4)" and a rectangle as "5x6 at (3, 4)", found through
 * argument-dependent lookup.
 */
#pragma once

#include "pointer/Point.h"
#include "pointer/Rect.h"

#include <ostream>

namespace tavrin {

// Readable points in test failures.
inline void PrintTo(const Point& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}

inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")";
}

}  // namespace tavrin
