/*
 * Opens a session, feeds the recorded samples one by one to the engine `aim` selects, and sends
 * what comes out. The writer's written count, read before and after a sample, tells whether a
 * packet went out; the total and the heartbeat timing both rest on it. If the session cannot begin
 * or keep up, the run returns 1 without calling finish.
 */
#include "tools/watch/MotionReplay.h"

#include "tools/watch/WatchSession.h"
#include "watchcore/AimEngine.h"
#include "watchcore/MotionEngine.h"
#include "watchcore/MotionSettings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace tavrin::watchtool {

namespace {

// A moderate wrist: 1500 points/s per rad/s, a small dead zone against
// sensor noise.
constexpr MotionSettings replaySettings{1500, 1.0, 0.05, 40, false, false};

}  // namespace

int runReplay(WatchLink& link, const PairingCredential& credential, const std::vector<MotionSample>& samples,
              bool aim, StepLog& log) {
  WatchSession session(link, credential, log);
  if (!session.begin()) {
    return 1;
  }
  if (aim) {
    session.apply([](WatchControlState& s) { return s.startPointing(); });
  }
  MotionEngine motion;
  AimEngine aimEngine;
  const double start = watchClock();
  // An empty recording has no front; the loop is then skipped and the report gives 0 samples.
  const double first = samples.empty() ? 0 : samples.front().timestamp;
  int sent = 0;
  double lastSend = start;
  for (const MotionSample& sample : samples) {
    // Keep the recording's pace: wait until this sample's moment has come.
    const double due = start + (sample.timestamp - first) - watchClock();
    // Due times count from the start, so delays do not add up: a sample 0.5 s into the recording,
    // reached at 0.25 s, waits 250 ms, and a late one goes at once.
    if (due > 0) {
      session.central().pause(std::chrono::milliseconds(static_cast<int>(due * 1000)));
    }
    if (!session.keepUp()) {
      return 1;
    }
    const int before = session.writer().written();
    if (aim) {
      if (auto angles = aimEngine.step(sample)) {
        // Stamped with the current clock, because the recording's timestamps have their own
        // origin.
        session.apply([&](WatchControlState& s) { return s.aim(angles->dx, angles->dy, watchClock()); });
      }
    } else {
      const PointerDelta delta = motion.step(sample, replaySettings);
      // Deltas of 0.4 and -0.3 both round to 0 and send nothing; 0.5 rounds to 1 and is sent,
      // unrounded.
      if (std::lround(delta.dx) != 0 || std::lround(delta.dy) != 0) {
        session.apply([&](WatchControlState& s) { return s.move(delta.dx, delta.dy); });
      }
    }
    // Heartbeats go out after this sum and before the next reading of `before`, so they are not
    // counted.
    sent += session.writer().written() - before;
    // Still wrists send nothing; a heartbeat each second keeps control.
    if (session.writer().written() != before) {
      lastSend = watchClock();
    } else if (watchClock() - lastSend >= 1.0) {
      session.apply([](WatchControlState& s) { return s.sendHeartbeat(); });
      lastSend = watchClock();
    }
  }
  log.line(QStringLiteral("replay: %1 samples, %2 packets").arg(samples.size()).arg(sent));
  return session.finish();
}

}  // namespace tavrin::watchtool
