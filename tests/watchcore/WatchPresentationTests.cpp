/*
 * Checks the pure mappings behind the watch display: connection state plus two flags to a status,
 * a flag to a button title, and both enums to and from their raw strings. No state is shared, so
 * the tests can run in any order. The two enums have some raw strings in common, such as
 * "searching", but each parser must accept only the names of its own enum.
 */
#include "watchcore/WatchPresentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace tavrin {
namespace {

TEST(WatchPresentationTests, status_table) {
  using enum WatchConnectionPresentation;
  struct Case {
    WatchConnectionPresentation connection;
    bool pointing;
    bool calibrating;
    WatchStatus status;
  };
  // The connection decides first, and the flags count only once it is connected: failed with both
  // flags set is still an error. When connected, calibrating wins over pointing, so both flags
  // together give calibrating.
  const Case cases[] = {
      {disconnected, true, true, WatchStatus::findMac},
      {disconnected, false, false, WatchStatus::findMac},
      {searching, true, false, WatchStatus::searching},
      {awaitingConfirmation, false, true, WatchStatus::confirmingConnection},
      {connected, true, true, WatchStatus::calibrating},
      {connected, false, true, WatchStatus::calibrating},
      {connected, true, false, WatchStatus::pointing},
      {connected, false, false, WatchStatus::ready},
      {failed, true, true, WatchStatus::error},
      {failed, false, false, WatchStatus::error},
  };
  for (const auto& c : cases) {
    // The flags print as digits, so a failure in the connected row that is pointing but not
    // calibrating is labelled "connected 10".
    SCOPED_TRACE(std::string(rawValue(c.connection)) + " " + std::to_string(c.pointing) +
                 std::to_string(c.calibrating));
    EXPECT_EQ(WatchPresentation::status(c.connection, c.pointing, c.calibrating), c.status);
  }
}

TEST(WatchPresentationTests, primaryActionTitle) {
  EXPECT_EQ(WatchPresentation::primaryActionTitle(true), "Pause");
  EXPECT_EQ(WatchPresentation::primaryActionTitle(false), "Point");
}

TEST(WatchPresentationTests, rawValues_roundTripAndStayApart) {
  // Nothing checks that these tables are complete, so a new enumerator needs its own row here to
  // be covered.
  const std::pair<WatchStatus, const char*> statuses[] = {
      {WatchStatus::findMac, "findMac"},   {WatchStatus::searching, "searching"},
      {WatchStatus::confirmingConnection, "confirmingConnection"},
      {WatchStatus::ready, "ready"},       {WatchStatus::calibrating, "calibrating"},
      {WatchStatus::pointing, "pointing"}, {WatchStatus::error, "error"},
  };
  for (const auto& [status, raw] : statuses) {
    EXPECT_EQ(rawValue(status), raw);
    EXPECT_EQ(watchStatusFromRaw(raw), status);
  }
  const std::pair<WatchConnectionPresentation, const char*> connections[] = {
      {WatchConnectionPresentation::disconnected, "disconnected"},
      {WatchConnectionPresentation::searching, "searching"},
      {WatchConnectionPresentation::awaitingConfirmation, "awaitingConfirmation"},
      {WatchConnectionPresentation::connected, "connected"},
      {WatchConnectionPresentation::failed, "failed"},
  };
  for (const auto& [connection, raw] : connections) {
    EXPECT_EQ(rawValue(connection), raw);
    EXPECT_EQ(watchConnectionPresentationFromRaw(raw), connection);
  }
  // Each of these two names is valid in the other enum only, so a parser that mixed up the tables
  // would fail here.
  EXPECT_EQ(watchStatusFromRaw("awaitingConfirmation"), std::nullopt);
  EXPECT_EQ(watchConnectionPresentationFromRaw("confirmingConnection"), std::nullopt);
  // Matching is exact: a different case, an empty string or a trailing space gives nullopt, not a
  // nearest match or a default.
  EXPECT_EQ(watchStatusFromRaw("Ready"), std::nullopt);
  EXPECT_EQ(watchStatusFromRaw(""), std::nullopt);
  EXPECT_EQ(watchConnectionPresentationFromRaw("connected "), std::nullopt);
}

}  // namespace
}  // namespace tavrin
