#pragma once

#include "app/PointerBackendChoice.h"
#include "app/SingleInstance.h"
#include "settings/UserDefaults.h"

#include <QString>

namespace tavrin {

// Empty when a display is there to open windows on; else why not, for the
// one line the receiver prints before running without windows. On a
// reachable Wayland session with no platform asked for, picks Qt's wayland
// platform (QT_QPA_PLATFORM) for the windows to come.
QString missingDisplayReason();

// Builds the receiver and its desktop face and runs until quit.
int runDesktop(UserDefaults& defaults, SingleInstance& instance, PointerBackendChoice backend);

}  // namespace tavrin
