/*
 * Reduces link state, pointing and calibration to the single status on display; the two flags
 * count only while connected, since the other link states return first.
 */
#include "watchcore/WatchPresentation.h"

namespace tavrin {

WatchStatus WatchPresentation::status(WatchConnectionPresentation connection, bool pointing, bool calibrating) {
  switch (connection) {
    case WatchConnectionPresentation::disconnected:
      return WatchStatus::findMac;
    case WatchConnectionPresentation::searching:
      return WatchStatus::searching;
    case WatchConnectionPresentation::awaitingConfirmation:
      return WatchStatus::confirmingConnection;
    case WatchConnectionPresentation::connected:
      if (calibrating) {
        return WatchStatus::calibrating;
      }
      return pointing ? WatchStatus::pointing : WatchStatus::ready;
    case WatchConnectionPresentation::failed:
      return WatchStatus::error;
  }
  // Only a value outside the enumerators gets here; it shows as an error and not as a usable link.
  return WatchStatus::error;
}

std::string_view WatchPresentation::primaryActionTitle(bool isPointing) {
  return isPointing ? "Pause" : "Point";
}

}  // namespace tavrin
