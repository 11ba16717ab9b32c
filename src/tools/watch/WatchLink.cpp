/*
 * Finds the receiver, connects and bonds, and looks up its three characteristics, repeating that
 * whole sequence until it succeeds or the attempts run out. The peer found is kept in peer_, so
 * retries and later reconnects go straight to connecting.
 */
#include "tools/watch/WatchLink.h"

#include "protocol/MouseWire.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace tavrin::watchtool {

namespace {

using namespace std::chrono_literals;

QString uuid(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

}  // namespace

bool WatchLink::findPeer() {
  if (!peer_.isEmpty()) {
    return true;
  }
  // An existing bond spares the scan; the 60 s discovery runs only when no bonded peer offers the
  // service.
  if (auto bonded = central_.bondedPeer(uuid(MouseWire::service))) {
    peer_ = *bonded;
    log_.line("peer: bonded receiver " + peer_);
    return true;
  }
  log_.line("discover: scanning for the receiver");
  auto found = central_.discover(uuid(MouseWire::service), 60s);
  if (!found) {
    log_.failure("discover: " + found.error());
    return false;
  }
  peer_ = *found;
  log_.line("discover: found " + peer_);
  return true;
}

bool WatchLink::attempt() {
  if (!findPeer()) {
    return false;
  }
  if (auto connected = central_.connectTo(peer_, 30s); !connected) {
    log_.line("connect: " + connected.error());
    return false;
  }
  log_.line("connect: services resolved");
  if (auto bonded = central_.bond(30s); !bonded) {
    log_.line("bond: " + bonded.error());
    return false;
  }
  log_.line("bond: link encrypted and bonded");
  auto command = central_.characteristic(uuid(MouseWire::command));
  auto status = central_.characteristic(uuid(MouseWire::status));
  auto pairing = central_.characteristic(uuid(MouseWire::pairing));
  if (!command || !status || !pairing) {
    log_.line("characteristics: not all three found");
    return false;
  }
  // Assigned together after the check, so an attempt that finds only two of the three leaves the
  // earlier values as they were.
  command_ = *command;
  status_ = *status;
  pairing_ = *pairing;
  return true;
}

bool WatchLink::establish(int attempts) {
  reconnect_.reset();
  for (int i = 1; i <= attempts; ++i) {
    if (attempt()) {
      reconnect_.reset();
      return true;
    }
    // No pause follows the last attempt: four attempts wait at most three times.
    if (i == attempts) {
      break;
    }
    // A bonded reconnection can drop while security is raised; try again.
    const double delay = reconnect_.nextDelay();
    log_.line(QStringLiteral("connect: attempt %1 failed, retrying in %2 s").arg(i).arg(delay));
    // The policy counts in seconds and the pause in whole milliseconds, so a delay of 0.5 becomes
    // 500.
    central_.pause(std::chrono::milliseconds(static_cast<int>(delay * 1000)));
  }
  log_.failure(QStringLiteral("connect: gave up after %1 attempts").arg(attempts));
  return false;
}

}  // namespace tavrin::watchtool
