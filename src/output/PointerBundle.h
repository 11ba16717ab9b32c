#pragma once

#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/GlobalKeyMonitor.h"
#include "output/InputTrust.h"

#include <memory>

namespace tavrin {

// What one pointer backend gives the program: how the poster's thread makes
// its platform, whether we may inject input, and where the Escape key is
// seen. The key source is the session's (the X server's own, or the
// keyboards' evdev nodes), which is not always the backend's: uinput serves
// X11 sessions without XTEST, and x11 may be forced inside Wayland.
struct PointerBundle {
  CoreGraphicsMouseEventPoster::PlatformFactory makePlatform;
  std::unique_ptr<InputTrust> trust;
  std::unique_ptr<GlobalKeyMonitor> keys;
};

}  // namespace tavrin
