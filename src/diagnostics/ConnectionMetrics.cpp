/*
 * Adds up packet counters, error codes and latency samples, and turns them into a text report.
 * Samples are kept raw, so merging two sets and then asking for a percentile gives the same result
 * as recording them together. Percentiles are worked out on demand from a sorted copy.
 */
#include "diagnostics/ConnectionMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrin {

namespace {

// ISO 8601 internet date-time in UTC, whole seconds: 2025-01-31T09:15:00Z.
std::string isoDateTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Floor rounds towards the past even before 1970, where truncation would round up: half a second
  // before the epoch becomes 23:59:59 of the previous day, and the clock fields never go negative.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  char text[32] = {};
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string millisecondsOrUnavailable(std::optional<double> seconds) {
  if (!seconds) {
    return "unavailable";
  }
  char text[64] = {};
  // Samples are in seconds: 0.0123 prints as 12.3.
  std::snprintf(text, sizeof text, "%.1f", *seconds * 1000);
  return text;
}

}  // namespace

void ConnectionMetrics::recordError(const std::string& code) {
  ++errors;
  // A code not seen before starts at zero.
  ++errorCodes[code];
}

void ConnectionMetrics::add(const ConnectionMetrics& more) {
  latencies.insert(latencies.end(), more.latencies.begin(), more.latencies.end());
  received += more.received;
  dropped += more.dropped;
  duplicates += more.duplicates;
  errors += more.errors;
  for (const auto& [code, count] : more.errorCodes) {
    errorCodes[code] += count;
  }
}

std::optional<double> ConnectionMetrics::latencyPercentile(double p) const {
  // Written as !(p > 0) so that NaN is turned away too.
  if (latencies.empty() || !(p > 0) || p > 1) {
    return std::nullopt;
  }
  std::vector<double> sorted = latencies;
  std::ranges::sort(sorted);
  const auto count = static_cast<double>(sorted.size());
  // Rank to zero-based index: five samples at p = 0.5 give ceil(2.5) - 1 = 2, the middle one; ten
  // at 0.95 give ceil(9.5) - 1 = 9, the last.
  const double index = std::clamp(std::ceil(p * count) - 1, 0.0, count - 1);
  return sorted[static_cast<std::size_t>(index)];
}

std::string ConnectionMetrics::report(const std::string& appVersion, std::chrono::system_clock::time_point start,
                                      std::chrono::system_clock::time_point end) const {
  std::string text = "app_version=" + appVersion;
  text += "\nstart=" + isoDateTime(start);
  text += "\nend=" + isoDateTime(end);
  text += "\nreceived=" + std::to_string(received);
  text += "\ndropped=" + std::to_string(dropped);
  text += "\nduplicates=" + std::to_string(duplicates);
  text += "\nerrors=" + std::to_string(errors);
  text += "\nlatency_p50_ms=" + millisecondsOrUnavailable(latencyPercentile(0.5));
  text += "\nlatency_p95_ms=" + millisecondsOrUnavailable(latencyPercentile(0.95));
  // The map is ordered, so error lines come out sorted by code.
  for (const auto& [code, count] : errorCodes) {
    text += "\nerror." + code + "=" + std::to_string(count);
  }
  return text;
}

}  // namespace tavrin
