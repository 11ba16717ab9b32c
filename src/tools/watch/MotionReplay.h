#pragma once

#include "protocol/PairingCredential.h"
#include "tools/watch/StepLog.h"
#include "tools/watch/WatchLink.h"
#include "watchcore/MotionSample.h"

#include <vector>

namespace tavrin::watchtool {

// Plays recorded motion samples at their own pace through the motion engine
// (relative moves) or the aim engine (absolute aim) while control is armed.
int runReplay(WatchLink& link, const PairingCredential& credential, const std::vector<MotionSample>& samples,
              bool aim, StepLog& log);

}  // namespace tavrin::watchtool
