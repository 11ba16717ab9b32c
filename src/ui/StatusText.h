#pragma once

#include "receiver/ReceiverStatus.h"

#include <QString>

namespace tavrin {

// Who reads the words: the windows speak of this computer and its input
// access; the headless output keeps the hub's first wording ("this Mac",
// "Accessibility"), which scripts read.
enum class StatusWording { windows, headless };

// The hub's status in words.
QString statusText(const ReceiverStatus& status, StatusWording wording = StatusWording::windows);

}  // namespace tavrin
