/*
 * Pins down the text of the metrics report and the arithmetic behind it. Counts and latencies are
 * set directly on the value, errors go through recordError, and report turns them into lines with
 * the times it is given. The comparisons of whole reports fix the order of the lines, the number
 * format and the absence of a final line break.
 */
#include "diagnostics/ConnectionMetrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using WallTime = std::chrono::system_clock::time_point;

// 2025-01-31T09:15:00Z
const WallTime start = WallTime{} + std::chrono::seconds(1738314900);
// The 999 ms must vanish in the report: the end is printed as 10:15:00Z, cut down and not rounded
// up to 10:15:01Z.
const WallTime end = start + std::chrono::hours(1) + std::chrono::milliseconds(999);

TEST(ConnectionMetricsTests, report_ofFreshValue_isExactlyNineLines) {
  EXPECT_EQ(ConnectionMetrics{}.report("1.2 (34)", start, end),
            "app_version=1.2 (34)\n"
            "start=2025-01-31T09:15:00Z\n"
            "end=2025-01-31T10:15:00Z\n"
            "received=0\n"
            "dropped=0\n"
            "duplicates=0\n"
            "errors=0\n"
            "latency_p50_ms=unavailable\n"
            "latency_p95_ms=unavailable");
}

TEST(ConnectionMetricsTests, report_countsLatenciesAndSortedErrorLines) {
  ConnectionMetrics metrics;
  metrics.received = 1234567;
  metrics.dropped = 3;
  metrics.duplicates = 2;
  // Latencies are held in seconds and reported in milliseconds, so 0.0123 becomes 12.3. A single
  // sample is both the median and the 95th percentile.
  metrics.latencies = {0.0123};
  // "zeta" is recorded first but printed last, which shows that the error lines follow the code's
  // name and not the order of recording.
  metrics.recordError("zeta");
  metrics.recordError("protocol_error");
  metrics.recordError("protocol_error");
  EXPECT_EQ(metrics.report("v", start, start),
            "app_version=v\n"
            "start=2025-01-31T09:15:00Z\n"
            "end=2025-01-31T09:15:00Z\n"
            "received=1234567\n"
            "dropped=3\n"
            "duplicates=2\n"
            "errors=3\n"
            "latency_p50_ms=12.3\n"
            "latency_p95_ms=12.3\n"
            "error.protocol_error=2\n"
            "error.zeta=1");
}

TEST(ConnectionMetricsTests, report_datesBeforeTheEpochAndLeapDay) {
  const WallTime leapDay = WallTime{} + std::chrono::seconds(951782399);  // 2000-02-28T23:59:59Z
  // One second before the epoch lies on the previous day, so the date must be rounded down;
  // rounding toward zero would give 1970-01-01.
  const WallTime beforeEpoch = WallTime{} - std::chrono::seconds(1);
  const std::string text = ConnectionMetrics{}.report("v", leapDay + std::chrono::seconds(1), beforeEpoch);
  EXPECT_NE(text.find("start=2000-02-29T00:00:00Z\n"), std::string::npos) << text;
  EXPECT_NE(text.find("end=1969-12-31T23:59:59Z\n"), std::string::npos) << text;
}

TEST(ConnectionMetricsTests, latencyPercentile_nearestRank) {
  ConnectionMetrics metrics;
  // Out of order on purpose, as the ranks count in sorted order. With three samples, p = 0.5 gives
  // 1.5, rounded up to rank 2, so 0.020; p = 0.95 gives 2.85, so rank 3 and 0.030.
  metrics.latencies = {0.030, 0.010, 0.020};
  struct Case {
    double p;
    std::optional<double> value;
  };
  // A percentile exists for p above 0 and up to 1; 0, values outside that range and NaN yield no
  // value instead of a clamped one.
  const Case cases[] = {{0.5, 0.020}, {0.95, 0.030}, {1.0, 0.030}, {0.01, 0.010},
                        {0.0, std::nullopt}, {-1, std::nullopt}, {1.5, std::nullopt},
                        {std::numeric_limits<double>::quiet_NaN(), std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(metrics.latencyPercentile(c.p), c.value) << c.p;
  }
  EXPECT_EQ(metrics.latencies, (std::vector<double>{0.030, 0.010, 0.020})) << "works on a copy";
  EXPECT_EQ(ConnectionMetrics{}.latencyPercentile(0.5), std::nullopt);
}

TEST(ConnectionMetricsTests, recordError_keepsTotalEqualToSumOfCodes) {
  ConnectionMetrics metrics;
  metrics.recordError("protocol_error");
  metrics.recordError("protocol_error");
  metrics.recordError("other");
  EXPECT_EQ(metrics.errors, 3);
  EXPECT_EQ(metrics.errorCodes.at("protocol_error"), 2);
  EXPECT_EQ(metrics.errorCodes.at("other"), 1);
}

}  // namespace
}  // namespace tavrin
