/*
 * Bundles a factory that makes a new X11 pointer platform on each call, a trust check for the same
 * display, and the caller's key monitor.
 */
#include "platform/x11/X11Backend.h"

#include "platform/x11/X11InputTrust.h"
#include "platform/x11/X11PointerPlatform.h"

#include <utility>

namespace tavrin {

PointerBundle makeX11Backend(std::unique_ptr<GlobalKeyMonitor> keys, std::string displayName) {
  return {[displayName]() -> std::unique_ptr<PointerPlatform> {
            return std::make_unique<X11PointerPlatform>(displayName);
          },
          std::make_unique<X11InputTrust>(displayName), std::move(keys)};
}

}  // namespace tavrin
