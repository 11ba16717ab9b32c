#pragma once

#include "settings/UserDefaults.h"

#include "app/SingleInstance.h"

#include <QString>

namespace tavrin {

// Empty when a display is there to open windows on; else why not, for the
// one line the receiver prints before running without windows.
QString missingDisplayReason();

// Builds the receiver and its desktop face and runs until quit.
int runDesktop(UserDefaults& defaults, SingleInstance& instance);

}  // namespace tavrin
