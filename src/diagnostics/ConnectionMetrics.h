#pragma once

#include <chrono>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

// Counters of the current run and the plain-text diagnostics report.
struct ConnectionMetrics {
  std::vector<double> latencies;
  std::int64_t received = 0;
  std::int64_t dropped = 0;
  std::int64_t duplicates = 0;
  std::int64_t errors = 0;
  std::map<std::string, std::int64_t, std::less<>> errorCodes;

  void recordError(const std::string& code);
  // Counts of another stretch, such as one batch, added to these.
  void add(const ConnectionMetrics& more);

  // Nearest-rank quantile in seconds; absent unless 0 < p <= 1 and there
  // are samples.
  std::optional<double> latencyPercentile(double p) const;

  // key=value lines joined by line feeds, no line feed after the last.
  std::string report(const std::string& appVersion, std::chrono::system_clock::time_point start,
                     std::chrono::system_clock::time_point end) const;

  friend bool operator==(const ConnectionMetrics&, const ConnectionMetrics&) = default;
};

}  // namespace tavrin
