#include "tools/watch/ControlScript.h"

#include "tools/watch/WatchSession.h"
#include "watchcore/AimEngine.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <unistd.h>

namespace tavrin::watchtool {

namespace {

using namespace std::chrono_literals;

constexpr auto sampleInterval = 20ms;
constexpr auto restBetweenGestures = 300ms;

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
    // Paced, and never faster than the link takes them: none is dropped.
    session.waitForBuffer();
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

// Aim samples through the aim engine, one every 20 ms, as a pointing
// wrist sends them.
class AimStream {
 public:
  explicit AimStream(WatchSession& session) : session_(session) {}

  // One sample turning at `headingRate` (rad/s) with the wrist raised by
  // `elevation` (rad).
  bool step(double headingRate, double elevation) {
    if (!session_.keepUp()) {
      return false;
    }
    // Stamped when taken, as the sensors do; a late sample is a late one.
    const double time = watchClock();
    if (auto angles = engine_.step(aimSample(time, headingRate, elevation))) {
      session_.apply([&](WatchControlState& s) { return s.aim(angles->dx, angles->dy, time); });
    }
    session_.central().pause(sampleInterval);
    return true;
  }

 private:
  WatchSession& session_;
  AimEngine engine_;
};

// One turn of a circle, 12 degrees across.
void aimCircle(WatchSession& session, AimStream& aim) {
  const int steps = 50;
  const double radius = 6 * std::numbers::pi / 180;
  const double turn = 2 * std::numbers::pi / steps;
  const double dt = std::chrono::duration<double>(sampleInterval).count();
  for (int i = 0; i <= steps; ++i) {
    // heading follows radius*cos, elevation radius*sin
    const double headingRate = i == 0 ? 0 : -radius * std::sin(i * turn) * turn / dt;
    if (!aim.step(headingRate, radius * std::sin(i * turn))) {
      return;
    }
  }
  session.log().line(QStringLiteral("aim: circle done"));
}

// Press, sweep the aim to the side for 0.4 s, release. The poster lets go
// of a drag by itself once aim samples stop for 0.3 s, so a held drag
// needs the stream to go on.
void drag(WatchSession& session, AimStream& aim, const ControlOptions& options) {
  session.apply([](WatchControlState& s) { return s.drag(true, watchClock()); });
  for (int i = 0; i < 20; ++i) {
    if (!aim.step(0.4, 0)) {
      return;
    }
    if (i == 10 && options.fault == ControlOptions::Fault::dropMidDrag) {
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
  // The wrist rests a moment between gestures, so that each one's effect
  // on the pointer can be told apart.
  session.central().pause(restBetweenGestures);
  burstMoves(session, options.burstMoves);
  if (options.fault == ControlOptions::Fault::vanish) {
    log.line(QStringLiteral("fault: vanishing while armed"));
    ::_exit(0);  // no disarm, no disconnect: as if the watch were gone
  }
  if (options.replay) {
    const Bytes again = session.writer().lastSealed();
    session.central().pause(restBetweenGestures);
    session.writer().resend(again);
    session.settle();
    session.central().pause(restBetweenGestures);
    log.line(QStringLiteral("replay: done"));
  }
  session.apply([](WatchControlState& s) { return s.startPointing(); });
  AimStream aim(session);
  aimCircle(session, aim);
  session.apply([](WatchControlState& s) { return s.timedClick(false, watchClock()); });
  session.settle();
  log.line(QStringLiteral("click: done"));
  drag(session, aim, options);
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
