/*
 * Counts lines in fixed windows; the first request after one expires opens the next.
 */
#include "pointerservice/LogBudget.h"

namespace tavrin {

bool LogBudget::take(Clock::time_point now) {
  if (!started_ || now - start_ >= window_) {
    started_ = true;
    start_ = now;
    used_ = 0;
  }
  if (used_ >= lines_) {
    ++skipped_;
    return false;
  }
  ++used_;
  reported_ = skipped_;
  skipped_ = 0;
  return true;
}

}  // namespace tavrin
