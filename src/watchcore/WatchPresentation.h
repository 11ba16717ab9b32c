#pragma once

#include "watchcore/WatchConnectionPresentation.h"
#include "watchcore/WatchStatus.h"

#include <string_view>

namespace tavrin {

// Maps the link and pointing state to what the watch displays.
struct WatchPresentation {
  // While connected, calibrating shows over pointing.
  static WatchStatus status(WatchConnectionPresentation connection, bool pointing, bool calibrating);

  // The title of the main button: "Pause" while pointing, else "Point".
  static std::string_view primaryActionTitle(bool isPointing);
};

}  // namespace tavrin
