#include "watchcore/ReconnectPolicy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin {

double ReconnectPolicy::nextDelay() {
  const double delay = std::min(std::pow(2.0, static_cast<double>(attempt)), maximumDelay);
  // Saturates instead of overflowing; the delay is long capped by then.
  if (attempt < std::numeric_limits<std::int64_t>::max()) {
    ++attempt;
  }
  return delay;
}

void ReconnectPolicy::reset() {
  attempt = 0;
}

}  // namespace tavrin
