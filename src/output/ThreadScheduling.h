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

  // "poster_scheduling=realtime 5 (rtkit)", "poster_scheduling=nice -10 (...)",
  // "poster_scheduling=normal (...)".
  std::string reportLine() const {
    std::string line = "poster_scheduling=";
    switch (kind) {
      case Kind::realtime:
        line += "realtime " + std::to_string(value);
        break;
      case Kind::raisedNice:
        line += "nice " + std::to_string(value);
        break;
      case Kind::normal:
        line += "normal";
        break;
    }
    return how.empty() ? line : line + " (" + how + ")";
  }
};

}  // namespace tavrin
