#pragma once

#include "receiver/ReceiverStatus.h"

#include <QString>

namespace tavrin {

// Who reads the words: the windows speak of input access and their own
// buttons; the headless output keeps "Accessibility", which scripts read,
// and names its own commands.
enum class StatusWording { windows, headless };

// The hub's status in words.
QString statusText(const ReceiverStatus& status, StatusWording wording = StatusWording::windows);

// What Escape cannot do here, beside the status: nothing in this session
// (`unavailable`), or not on the keyboards another program holds while the
// others still listen; empty while it stops control from every keyboard.
QString escapeStopText(bool unavailable, const QString& heldKeyboards, StatusWording wording = StatusWording::windows);

}  // namespace tavrin
