#include "tools/watch/ControlScript.h"

#include "tools/watch/WatchSession.h"
#include "watchcore/AimEngine.h"

#include <cmath>
#include <numbers>
#include <unistd.h>

namespace tavrin::watchtool {

namespace {

using namespace std::chrono_literals;

constexpr auto sampleInterval = 20ms;

// A motion sample of a wrist aiming at the given heading rate and
// elevation: gravity tilted by the elevation, rotation about the up
// direction at the heading rate.
MotionSample aimSample(double time, double headingRate, double elevation) {
  const Vector3 up{0, std::sin(elevation), std::cos(elevation)};
  MotionSample sample;
  sample.timestamp = time;
  sample.gravity = Vector3{-up.x, -up.y, -up.z};
  sample.rotationRate = Vector3{up.x * headingRate, up.y * headingRate, up.z * headingRate};
  return sample;
}

void pacedMoves(WatchSession& session, const ControlOptions& options) {
  for (int i = 0; i < options.pacedMoves && session.keepUp(); ++i) {
    const double dx = i % 2 == 0 ? 4 : -4;
    session.apply([dx](WatchControlState& s) { return s.move(dx, 0); });
    session.central().pause(options.pace);
  }
  session.settle();
}

void burstMoves(WatchSession& session, int count) {
  if (count <= 0) {
    return;
  }
  const double started = watchClock();
  for (int i = 0; i < count && session.keepUp(); ++i) {
    session.waitForBuffer();
    const double dx = i % 2 == 0 ? 3 : -3;
    session.apply([dx](WatchControlState& s) { return s.move(dx, 0); });
  }
  session.settle();
  const double seconds = watchClock() - started;
  session.log().line(QStringLiteral("burst: %1 moves in %2 s, %3 writes/s")
                         .arg(count)
                         .arg(seconds, 0, 'f', 3)
                         .arg(count / seconds, 0, 'f', 1));
}

// One turn of a circle, 12 degrees across, through the aim engine.
void aimCircle(WatchSession& session) {
  AimEngine engine;
  const int steps = 50;
  const double radius = 6 * std::numbers::pi / 180;
  const double turn = 2 * std::numbers::pi / steps;
  const double dt = std::chrono::duration<double>(sampleInterval).count();
  double time = watchClock();
  for (int i = 0; i <= steps && session.keepUp(); ++i) {
    // heading follows radius*cos, elevation radius*sin
    const double headingRate = i == 0 ? 0 : -radius * std::sin(i * turn) * turn / dt;
    const double elevation = radius * std::sin(i * turn);
    if (auto angles = engine.step(aimSample(time, headingRate, elevation))) {
      session.apply([&](WatchControlState& s) { return s.aim(angles->dx, angles->dy, time); });
    }
    session.central().pause(sampleInterval);
    time += dt;
  }
  session.log().line(QStringLiteral("aim: circle done"));
}

void drag(WatchSession& session, const ControlOptions& options) {
  session.apply([](WatchControlState& s) { return s.drag(true, watchClock()); });
  session.settle();
  for (int i = 0; i < 10 && session.keepUp(); ++i) {
    session.apply([](WatchControlState& s) { return s.move(5, 3); });
    session.central().pause(sampleInterval);
    if (i == 4 && options.fault == ControlOptions::Fault::dropMidDrag) {
      session.log().line(QStringLiteral("fault: dropping the link in the middle of a drag"));
      session.central().disconnect(10s);
      session.log().line(QStringLiteral("fault: link dropped"));
      return;
    }
  }
  session.apply([](WatchControlState& s) { return s.drag(false, watchClock()); });
  session.settle();
  session.log().line(QStringLiteral("drag: done"));
}

}  // namespace

int runControl(WatchLink& link, const PairingCredential& credential, const ControlOptions& options, StepLog& log) {
  WatchSession session(link, credential, log);
  if (!session.begin()) {
    return 1;
  }
  pacedMoves(session, options);
  log.line(QStringLiteral("moves: done"));
  burstMoves(session, options.burstMoves);
  if (options.fault == ControlOptions::Fault::vanish) {
    log.line(QStringLiteral("fault: vanishing while armed"));
    ::_exit(0);  // no disarm, no disconnect: as if the watch were gone
  }
  if (options.replay) {
    const Bytes again = session.writer().lastSealed();
    session.central().pause(300ms);
    session.writer().resend(again);
    session.settle();
    session.central().pause(300ms);
    log.line(QStringLiteral("replay: done"));
  }
  session.apply([](WatchControlState& s) { return s.startPointing(); });
  aimCircle(session);
  session.apply([](WatchControlState& s) { return s.timedClick(false, watchClock()); });
  session.settle();
  log.line(QStringLiteral("click: done"));
  drag(session, options);
  if (options.fault == ControlOptions::Fault::dropMidDrag) {
    return session.writer().failures() == 0 ? 0 : 1;
  }
  for (int i = 0; i < 3; ++i) {
    session.waitForBuffer();
    session.apply([](WatchControlState& s) { return s.scroll(1); });
    session.central().pause(100ms);
  }
  log.line(QStringLiteral("scroll: done"));
  for (int i = 0; i < 3; ++i) {
    session.apply([](WatchControlState& s) { return s.sendHeartbeat(); });
    session.central().pause(500ms);
  }
  log.line(QStringLiteral("heartbeats: done"));
  return session.finish();
}

}  // namespace tavrin::watchtool
