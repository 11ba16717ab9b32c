#include "pointer/AimFilter.h"

#include <cmath>

namespace tavrin {

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr double longestInterval = 0.3;
constexpr double minimumCutoff = 0.8;
constexpr double cutoffPerVelocity = 0.01;

// Smoothing factor of a first-order low-pass at `cutoff` hertz.
double smoothing(double cutoff, double dt) {
  return 1 / (1 + 1 / (twoPi * cutoff * dt));
}

}  // namespace

void AimFilter::reset() {
  raw.reset();
  velocity = 0;
}

double AimFilter::prime(double x) {
  raw = x;
  filtered = x;
  velocity = 0;
  return x;
}

double AimFilter::step(double x, double dt) {
  // A value that is no number at all must not poison the state.
  if (!std::isfinite(x)) {
    return filtered;
  }
  // Written as negations so that a NaN interval re-primes too.
  if (!raw || !(dt > 0) || !(dt < longestInterval)) {
    return prime(x);
  }
  // The rate is taken against the previous input, not the previous output.
  const double nextVelocity = velocity + ((x - *raw) / dt - velocity) * smoothing(1, dt);
  const double cutoff = minimumCutoff + cutoffPerVelocity * std::abs(nextVelocity);
  const double nextFiltered = filtered + (x - filtered) * smoothing(cutoff, dt);
  // A vanishing interval or a jump near the limits of a double overflows
  // the rate; starting afresh beats carrying an infinity forward.
  if (!std::isfinite(nextVelocity) || !std::isfinite(nextFiltered)) {
    return prime(x);
  }
  velocity = nextVelocity;
  filtered = nextFiltered;
  raw = x;
  return filtered;
}

}  // namespace tavrin
