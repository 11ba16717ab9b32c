// The poster through the desktop portal: post(move) until the desktop's
// side (the backend stand-in, behind Debian's real xdg-desktop-portal on a
// private session bus) records the call, interleaved with a bare
// NotifyPointerMotion sent straight to the front-end from this program,
// the floor any portal client sits on. The poster's calls wait for the
// portal's answer to the one before (the front-end would reorder them
// otherwise); that is part of what is measured.
// Where the build has libei, the same through ConnectToEIS (the stand-in's
// libeis server records the motion), beside a bare libei sender on a
// session of its own, posting straight from this thread.
#include "LatencyStats.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "platform/portal/PortalBackend.h"
#include "platform/portal/PortalNames.h"
#include "platform/portal/PortalRemoteDesktopSession.h"
#include "platform/portal/PortalServices.h"
#ifdef TAVRIN_HAVE_LIBEI
#include "platform/portal/PortalEisSender.h"
#endif
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using bench::iterations;
using bench::nanosecondsNow;
using bench::percentile;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "portal_output_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

QDBusMessage bareMotion(const QString& session, double dx) {
  auto message = QDBusMessage::createMethodCall(portal::service, portal::desktopPath, portal::remoteDesktop,
                                                QStringLiteral("NotifyPointerMotion"));
  message.setArguments({QVariant::fromValue(QDBusObjectPath(session)), QVariantMap{}, dx, 0.0});
  message.setAutoStartService(false);
  return message;
}

// Each iteration: a move through the poster until the desktop's side has
// it, then the same move the bare way, back again.
template <class Bare>
void measure(benchmark::State& state, test::PortalServices& services, CoreGraphicsMouseEventPoster& poster,
             Bare bare) {
  std::vector<double> ours;
  std::vector<double> floor;
  ours.reserve(state.max_iterations);
  floor.reserve(state.max_iterations);
  std::int16_t step = 1;
  int lost = 0;
  for (auto _ : state) {
    step = static_cast<std::int16_t>(-step);
    auto start = nanosecondsNow();
    poster.post(action::Move{step, 0});
    lost += services.nextCall(1s) ? 0 : 1;
    const double posted = (nanosecondsNow() - start) / 1e3;

    start = nanosecondsNow();
    bare(static_cast<std::int16_t>(-step));
    lost += services.nextCall(1s) ? 0 : 1;
    floor.push_back((nanosecondsNow() - start) / 1e3);
    ours.push_back(posted);
    state.SetIterationTime(posted / 1e6);
  }
  poster.shutdown();
  state.counters["ours_p50_us"] = percentile(ours, 0.5);
  state.counters["ours_p99_us"] = percentile(ours, 0.99);
  state.counters["bare_p50_us"] = percentile(floor, 0.5);
  state.counters["bare_p99_us"] = percentile(floor, 0.99);
  state.counters["lost"] = lost;
}

void BM_PortalMoveLatency(benchmark::State& state) {
  application();
  if (!std::filesystem::exists("/usr/libexec/xdg-desktop-portal")) {
    state.SkipWithError("needs xdg-desktop-portal");
    return;
  }
  test::PortalServices services;
  auto bus = QDBusConnection::connectToBus(QString::fromStdString(services.address()), QStringLiteral("bench"));
  {
    PortalRemoteDesktopSession session(bus, nullptr, nullptr, PortalRemoteDesktopSession::Route::notify);
    session.start();
    if (!test::runEventLoopUntil([&] { return session.state() == PortalRemoteDesktopSession::State::granted; }, 10s)) {
      state.SkipWithError("the portal did not grant the session");
      return;
    }
    while (services.nextCall(10ms)) {
    }
    const QString handle = session.grantShare()->current()->sessionHandle;
    CoreGraphicsMouseEventPoster poster(portalPlatformFactory(session));

    measure(state, services, poster, [&](std::int16_t step) { bus.send(bareMotion(handle, step)); });
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
}
BENCHMARK(BM_PortalMoveLatency)->Iterations(iterations(2000))->UseManualTime()->Unit(benchmark::kMicrosecond);

#ifdef TAVRIN_HAVE_LIBEI
bool granted(PortalRemoteDesktopSession& session) {
  session.start();
  return test::runEventLoopUntil([&] { return session.state() == PortalRemoteDesktopSession::State::granted; }, 10s) &&
         session.grantShare()->current()->eis.isValid();
}

void BM_PortalEisMoveLatency(benchmark::State& state) {
  application();
  if (!std::filesystem::exists("/usr/libexec/xdg-desktop-portal")) {
    state.SkipWithError("needs xdg-desktop-portal");
    return;
  }
  test::PortalServices services;
  if (services.remoteDesktopVersion() < 2) {
    state.SkipWithError("this portal offers no ConnectToEIS");
    return;
  }
  auto bus = QDBusConnection::connectToBus(QString::fromStdString(services.address()), QStringLiteral("bench"));
  {
    PortalRemoteDesktopSession session(bus);
    PortalRemoteDesktopSession bareSession(bus);
    if (!granted(session) || !granted(bareSession)) {
      state.SkipWithError("the portal did not grant a session with EIS");
      return;
    }
    PortalEisSender bare(fcntl(bareSession.grantShare()->current()->eis.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
    if (!bare.settle(1s)) {
      state.SkipWithError("no EIS devices");
      return;
    }
    CoreGraphicsMouseEventPoster poster(portalPlatformFactory(session));
    poster.post(action::Move{1, 0});  // the platform connects and waits for its devices once
    while (services.nextCall(100ms)) {
    }

    measure(state, services, poster, [&](std::int16_t step) { bare.motion(step, 0); });
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
}
BENCHMARK(BM_PortalEisMoveLatency)->Iterations(iterations(2000))->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace tavrin
