#pragma once

#include <optional>

namespace tavrin {

// Adaptive low-pass (One Euro kind) for one screen coordinate of the aim
// point: slow hand motion comes out smooth, fast motion with little lag.
struct AimFilter {
  std::optional<double> raw;
  double filtered = 0;
  double velocity = 0;

  // The next step re-primes; `filtered` is overwritten by it.
  void reset();

  // `dt` is the interval since the previous value, in seconds; outside
  // (0, 0.3) the filter re-primes and passes `x` through.
  // A non-finite `x` is ignored: the state stays and the last output is
  // returned.
  double step(double x, double dt);

 private:
  double prime(double x);
};

}  // namespace tavrin
