#pragma once

#include "output/PointerBundle.h"

#include <memory>
#include <string>

namespace tavrin {

// Pointer output through the X server's XTEST on `displayName` (DISPLAY when
// empty) and its trust check, with `keys`, the session's key monitor.
PointerBundle makeX11Backend(std::unique_ptr<GlobalKeyMonitor> keys, std::string displayName = {});

}  // namespace tavrin
