/*
 * Turns user intent into an ordered list of effects and updates the state as if they will be
 * carried out; nothing is sent or switched here. A session comes first: startSession supplies the
 * credential and authenticator and restarts the counter. Ordinary commands then pass through
 * sendIfAllowed, which drops them without using a counter when canSend refuses. Aiming and stamped
 * commands also need pointing, which startPointing begins and endPointing ends. Losing the
 * foreground, the link or the session each ends pointing, so motion does not outlive what it
 * depends on.
 */
#include "watchcore/WatchControlState.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

constexpr double stampPeriod = 4294967.296;  // 2^32 ms in seconds

// Nearest integer, halves away from zero, then bounded: always fits 16 bits.
std::int16_t rounded(double value, double bound) {
  // The clamp has to precede the cast, because converting a double outside the integer's range is
  // undefined.
  return static_cast<std::int16_t>(std::clamp(std::round(value), -bound, bound));
}

}  // namespace

std::optional<std::uint32_t> WatchControlState::stamp(double at) {
  if (!std::isfinite(at) || at < 0) {
    return std::nullopt;
  }
  // Through 64 bits so that a product rounding up to 2^32 wraps to 0.
  const double milliseconds = std::floor(std::fmod(at, stampPeriod) * 1000);
  // For example, 1.5 seconds gives 1500; the fraction of a millisecond is cut off, not rounded.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(milliseconds));
}

bool WatchControlState::hasCountersLeft() const {
  // The counter is raised before use, so the last packet of a session carries 0xffffffff. After it
  // nothing more is sent until startSession begins again at 0; the counter does not wrap.
  return counter < lastCounter;
}

bool WatchControlState::canSend() const {
  return active && connected && credential && authenticator && hasCountersLeft();
}

// Makes no checks of its own: the caller must know that a session exists and that counters are
// left. The first packet of a session carries 1.
void WatchControlState::send(Effects& effects, MouseCommand command, std::int16_t x, std::int16_t y,
                             std::optional<std::uint32_t> timestamp, bool reliable) {
  ++counter;
  effects.emplace_back(effect::Send{MousePacket{command, sessionID(), counter, x, y, timestamp}, reliable});
}

void WatchControlState::sendIfAllowed(Effects& effects, MouseCommand command, std::int16_t x, std::int16_t y,
                                      std::optional<std::uint32_t> timestamp, bool reliable) {
  if (canSend()) {
    send(effects, command, x, y, timestamp, reliable);
  }
}

// Harmless when not pointing: the flag makes sure that StopMotion is produced only for motion that
// was started.
void WatchControlState::endPointing(Effects& effects) {
  if (pointing) {
    effects.emplace_back(effect::StopMotion{});
  }
  pointing = false;
}

WatchControlState::Effects WatchControlState::setActive(bool value) {
  Effects effects;
  if (value == active) {
    return effects;
  }
  active = value;
  if (value) {
    return effects;
  }
  endPointing(effects);
  // Leaving the foreground disarms the receiver: the usual guard would
  // refuse, since the watch is no longer active.
  if (connected && authenticator && hasCountersLeft()) {
    send(effects, MouseCommand::disarm, 0, 0, std::nullopt, true);
  }
  return effects;
}

WatchControlState::Effects WatchControlState::setConnected(bool value, bool disconnectTransport) {
  Effects effects;
  if (value == connected) {
    return effects;
  }
  // The credential, authenticator and counter stay, so a link that returns through setConnected
  // continues the same session and count. Only clearSession drops them.
  connected = value;
  if (value) {
    return effects;
  }
  endPointing(effects);
  if (disconnectTransport) {
    effects.emplace_back(effect::Disconnect{});
  }
  return effects;
}

WatchControlState::Effects WatchControlState::startSession(const PairingCredential& pairing, ByteView sessionNonce) {
  if (sessionNonce.size() != SessionAuthenticator::sessionNonceLength) {
    return {};
  }
  credential = pairing;
  authenticator.emplace(pairing, sessionNonce);
  counter = 0;
  connected = true;
  return {};
}

WatchControlState::Effects WatchControlState::clearSession() {
  Effects effects;
  credential.reset();
  authenticator.reset();
  counter = 0;
  // The session is dropped even without a link; only the effects depend on one.
  if (!connected) {
    return effects;
  }
  connected = false;
  endPointing(effects);
  effects.emplace_back(effect::Disconnect{});
  return effects;
}

WatchControlState::Effects WatchControlState::requestControl() {
  // Arming is asked for before pointing starts; once pointing, the request is ignored.
  if (!active || !connected || pointing) {
    return {};
  }
  return sendOnly(MouseCommand::arm, 0, 0, std::nullopt, true);
}

WatchControlState::Effects WatchControlState::startPointing() {
  Effects effects;
  if (active && connected && credential && !pointing) {
    pointing = true;
    effects.emplace_back(effect::StartMotion{});
  }
  return effects;
}

// The disarm goes out even when pointing had not begun, so a receiver armed by requestControl
// alone can still be released.
WatchControlState::Effects WatchControlState::stopPointing() {
  Effects effects;
  endPointing(effects);
  sendIfAllowed(effects, MouseCommand::disarm, 0, 0, std::nullopt, true);
  return effects;
}

WatchControlState::Effects WatchControlState::recenter() {
  Effects effects;
  if (!pointing) {
    return effects;
  }
  // If no packet can be sent, the motion restart below still takes place.
  sendIfAllowed(effects, MouseCommand::center, 0, 0, std::nullopt, true);
  // Restarting motion gives the engines a new neutral.
  effects.emplace_back(effect::StopMotion{});
  effects.emplace_back(effect::StartMotion{});
  return effects;
}

WatchControlState::Effects WatchControlState::sendOnly(MouseCommand command, std::int16_t x, std::int16_t y,
                                                       std::optional<std::uint32_t> timestamp, bool reliable) {
  Effects effects;
  sendIfAllowed(effects, command, x, y, timestamp, reliable);
  return effects;
}

// Stamped commands only make sense while aiming: the receiver places them
// on its pointer history.
WatchControlState::Effects WatchControlState::sendStamped(MouseCommand command, double at) {
  const auto timestamp = stamp(at);
  if (!pointing || !timestamp) {
    return {};
  }
  return sendOnly(command, 0, 0, timestamp, true);
}

WatchControlState::Effects WatchControlState::move(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    return {};
  }
  // Fractions are lost at each call: 0.4 and -2.5 become 0 and -3 before the bound applies. A step
  // of zero is still sent and uses a counter.
  return sendOnly(MouseCommand::move, rounded(dx, moveBound), rounded(dy, moveBound), std::nullopt, false);
}

WatchControlState::Effects WatchControlState::click(bool right) {
  return sendOnly(right ? MouseCommand::rightClick : MouseCommand::leftClick, 0, 0, std::nullopt, true);
}

WatchControlState::Effects WatchControlState::aim(double left, double up, double at) {
  const auto timestamp = stamp(at);
  if (!pointing || !std::isfinite(left) || !std::isfinite(up) || !timestamp) {
    return {};
  }
  // Angles travel as whole hundredths of a degree: 1.25 becomes 125. The bound therefore applies
  // to hundredths, not degrees.
  return sendOnly(MouseCommand::aim, rounded(left * 100, aimBound), rounded(up * 100, aimBound), timestamp, false);
}

WatchControlState::Effects WatchControlState::timedClick(bool right, double at) {
  return sendStamped(right ? MouseCommand::rightClick : MouseCommand::leftClick, at);
}

WatchControlState::Effects WatchControlState::drag(bool held, double at) {
  return sendStamped(held ? MouseCommand::dragStart : MouseCommand::dragEnd, at);
}

WatchControlState::Effects WatchControlState::scroll(double amount) {
  if (!std::isfinite(amount)) {
    return {};
  }
  return sendOnly(MouseCommand::scroll, 0, rounded(amount * scrollStep, scrollBound), std::nullopt, false);
}

WatchControlState::Effects WatchControlState::sendHeartbeat() {
  // Heartbeats draw on the same counter as the other commands.
  return sendOnly(MouseCommand::heartbeat, 0, 0, std::nullopt, false);
}

}  // namespace tavrin
