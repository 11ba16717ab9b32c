/*
 * Names the states the watch can display and converts them to and from fixed text, with rawValue()
 * as the one source of the spellings.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// What the watch shows about the link and pointing.
enum class WatchStatus {
  findMac,
  searching,
  confirmingConnection,
  ready,
  calibrating,
  pointing,
  error,
};

constexpr std::string_view rawValue(WatchStatus status) {
  switch (status) {
    case WatchStatus::findMac:
      return "findMac";
    case WatchStatus::searching:
      return "searching";
    case WatchStatus::confirmingConnection:
      return "confirmingConnection";
    case WatchStatus::ready:
      return "ready";
    case WatchStatus::calibrating:
      return "calibrating";
    case WatchStatus::pointing:
      return "pointing";
    case WatchStatus::error:
      return "error";
  }
  // Only for a value outside the enumerators; no listed state has an empty name.
  return {};
}

// Unknown, empty or differently cased text gives nullopt, not a fallback state.
constexpr std::optional<WatchStatus> watchStatusFromRaw(std::string_view raw) {
  using enum WatchStatus;
  // A state left out of this list would still have a name but could not be read back from it.
  for (const auto status : {findMac, searching, confirmingConnection, ready, calibrating, pointing, error}) {
    if (rawValue(status) == raw) {
      return status;
    }
  }
  return std::nullopt;
}

}  // namespace tavrin
