#pragma once

#include <string>

namespace tavrin {

// What the poster's thread was granted, for the diagnostics: real-time
// round-robin at `value` (its priority), a raised nice level (`value` is
// the nice level) or the normal time-sharing it started with. `how` says
// who granted it or why nothing better was had; it never holds secrets.
struct ThreadScheduling {
  enum class Kind { normal, raisedNice, realtime };

  Kind kind = Kind::normal;
  int value = 0;
  std::string how;

  // "realtime 5 (rtkit)", "nice -10 (...)", "normal (...)".
  std::string describe() const {
    std::string line;
    switch (kind) {
      case Kind::realtime:
        line = "realtime " + std::to_string(value);
        break;
      case Kind::raisedNice:
        line = "nice " + std::to_string(value);
        break;
      case Kind::normal:
        line = "normal";
        break;
    }
    return how.empty() ? line : line + " (" + how + ")";
  }

  // "poster_scheduling=" and the above.
  std::string reportLine() const { return "poster_scheduling=" + describe(); }
};

}  // namespace tavrin
