#pragma once

#include <chrono>

namespace tavrin {

// What the X display named by DISPLAY offers pointer output, asked once.
enum class X11Session { absent, unreachable, withoutXTest, withXTest };

X11Session probeX11Session(std::chrono::milliseconds limit);

}  // namespace tavrin
