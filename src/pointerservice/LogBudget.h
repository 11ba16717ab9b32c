#pragma once

#include <chrono>
#include <cstddef>

namespace tavrin {

// At most `lines` log lines per `window`, so that a caller who is refused
// over and over cannot fill the journal: the first line after a quiet
// spell says how many were left out.
class LogBudget {
 public:
  using Clock = std::chrono::steady_clock;

  LogBudget(std::size_t lines, Clock::duration window) : lines_(lines), window_(window) {}

  // Whether a line may be logged at `now`; when not, it is counted.
  bool take(Clock::time_point now);
  // Lines left out before this one; taking a line resets it.
  std::size_t skipped() const { return reported_; }

 private:
  std::size_t lines_;
  Clock::duration window_;
  Clock::time_point start_{};
  bool started_ = false;
  std::size_t used_ = 0;
  std::size_t skipped_ = 0;
  std::size_t reported_ = 0;
};

}  // namespace tavrin
