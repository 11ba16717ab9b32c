/*
 * Drives a control session from nonce to disarm and brings it back after a lost link. Operations
 * on the control state yield effects, which the command writer carries out over the link; settle()
 * then waits for the outcome. Each start reads a new nonce and makes a new writer, so begin() has
 * to succeed before the other methods are used.
 */
#include "tools/watch/WatchSession.h"

#include "protocol/SessionAuthenticator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace tavrin::watchtool {

namespace {

using namespace std::chrono_literals;

QString percentiles(std::vector<double> micros) {
  if (micros.empty()) {
    return QStringLiteral("n=0");
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) {
    // Nearest rank, turned into an index from zero. With 10 samples, 0.5 gives ceil(5) - 1 = 4,
    // the fifth smallest, and 0.99 gives ceil(9.9) - 1 = 9, the largest.
    const auto index = static_cast<std::size_t>(std::ceil(q * static_cast<double>(micros.size()))) - 1;
    return micros[std::min(index, micros.size() - 1)];
  };
  return QStringLiteral("n=%1 p50_us=%2 p99_us=%3").arg(micros.size()).arg(at(0.5), 0, 'f', 0).arg(at(0.99), 0, 'f', 0);
}

}  // namespace

double watchClock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WatchSession::startSession() {
  auto nonce = link_.central().read(link_.status(), 30s);
  if (!nonce) {
    log_.failure("session: " + nonce.error());
    return false;
  }
  if (nonce->size() != SessionAuthenticator::sessionNonceLength) {
    log_.failure(QStringLiteral("session: the receiver answered %1 bytes, not a nonce").arg(nonce->size()));
    return false;
  }
  state_.startSession(credential_, *nonce);
  // The state has been given the nonce by now, so this buffer is wiped before it is released.
  std::fill(nonce->begin(), nonce->end(), 0);
  // Has to exist before the first apply(), which dereferences it. It replaces the previous
  // session's writer, while sessions_ counts on across reconnects.
  writer_ = std::make_unique<CommandWriter>(link_.central(), link_.command(), log_);
  ++sessions_;
  log_.line(QStringLiteral("session: started, session ID %1").arg(state_.sessionID()));
  state_.setActive(true);
  apply([](WatchControlState& s) { return s.requestControl(); });
  if (!settle() || writer_->failures() > 0) {
    log_.failure(QStringLiteral("arm: not acknowledged"));
    return false;
  }
  log_.line(QStringLiteral("arm: acknowledged"));
  return true;
}

bool WatchSession::begin() {
  return startSession();
}

bool WatchSession::keepUp() {
  if (link_.central().isConnected()) {
    return true;
  }
  log_.line(QStringLiteral("link: lost"));
  // Tells the control state about the loss before reconnecting, so the new session does not start
  // from a state that still believes it is connected.
  apply([](WatchControlState& s) { return s.setConnected(false, false); });
  if (!link_.reconnect(4)) {
    return false;
  }
  return startSession();
}

bool WatchSession::waitForBuffer() {
  return link_.central().waitUntil(
      [this] { return link_.central().outstandingWrites() < CommandWriter::bufferSlots; }, 5s);
}

bool WatchSession::settle() {
  return writer_->settle(10s);
}

int WatchSession::finish() {
  apply([](WatchControlState& s) { return s.stopPointing(); });
  const bool settled = settle();
  log_.line(settled ? QStringLiteral("disarm: acknowledged") : QStringLiteral("disarm: not acknowledged"));
  log_.line(QStringLiteral("stats: sessions=%1 written=%2 dropped=%3 failed=%4")
                .arg(sessions_)
                .arg(writer_->written())
                .arg(writer_->dropped())
                .arg(writer_->failures()));
  log_.line("dbus-rtt command " + percentiles(writer_->commandRoundTrips()));
  log_.line("dbus-rtt request " + percentiles(writer_->requestRoundTrips()));
  // Decided before the link is dropped, so a write that fails during the farewell does not change
  // the exit status.
  const bool clean = settled && writer_->failures() == 0;
  apply([](WatchControlState& s) { return s.setConnected(false, true); });
  return clean ? 0 : 1;
}

}  // namespace tavrin::watchtool
