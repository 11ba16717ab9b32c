/*
 * Names the states of the watch's link and converts them to and from fixed text.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The link as the watch's interface sees it.
enum class WatchConnectionPresentation {
  disconnected,
  searching,
  awaitingConfirmation,
  connected,
  failed,
};

// The views point at string literals, so they stay valid for the whole run.
constexpr std::string_view rawValue(WatchConnectionPresentation connection) {
  switch (connection) {
    case WatchConnectionPresentation::disconnected:
      return "disconnected";
    case WatchConnectionPresentation::searching:
      return "searching";
    case WatchConnectionPresentation::awaitingConfirmation:
      return "awaitingConfirmation";
    case WatchConnectionPresentation::connected:
      return "connected";
    case WatchConnectionPresentation::failed:
      return "failed";
  }
  return {};
}

// Searches by comparing against rawValue(), so each spelling lives in one place. The match is
// exact: "connected" is found, "Connected" gives nullopt.
constexpr std::optional<WatchConnectionPresentation> watchConnectionPresentationFromRaw(std::string_view raw) {
  using enum WatchConnectionPresentation;
  // A new enumerator must be added here too; no compiler warning covers this list.
  for (const auto connection : {disconnected, searching, awaitingConfirmation, connected, failed}) {
    if (rawValue(connection) == raw) {
      return connection;
    }
  }
  return std::nullopt;
}

}  // namespace tavrin
