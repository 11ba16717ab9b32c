#pragma once

#include "protocol/Bytes.h"
#include "protocol/CommandBounds.h"
#include "protocol/MouseCommand.h"
#include "protocol/PairingCredential.h"
#include "protocol/SessionAuthenticator.h"
#include "watchcore/WatchEffect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin {

// The sender's state machine: user intent in, the packets and motion and
// link effects that carry it out. Every packet it describes is one the
// receiver accepts. A failed precondition or a non-finite value changes
// nothing and yields no effects.
struct WatchControlState {
  using Effects = std::vector<WatchEffect>;

  static constexpr std::uint32_t lastCounter = 0xffffffff;
  static constexpr double moveBound = commandBounds::move;
  static constexpr double aimBound = commandBounds::aim;
  static constexpr double scrollBound = commandBounds::scroll;
  static constexpr double scrollStep = -scrollPointsPerCrownStep;  // per unit of scroll amount

  bool active = false;
  bool connected = false;
  bool pointing = false;
  std::optional<PairingCredential> credential;
  std::optional<SessionAuthenticator> authenticator;
  std::uint32_t counter = 0;  // of the last packet produced in this session

  bool isActive() const { return active; }
  bool isConnected() const { return connected; }
  bool isPointing() const { return pointing; }
  bool isPaired() const { return credential.has_value(); }
  std::uint32_t sessionID() const { return authenticator ? authenticator->sessionID() : 0; }

  // The watch clock in milliseconds, wrapping every 2^32 ms; absent for a
  // time that is negative or not finite.
  static std::optional<std::uint32_t> stamp(double at);

  Effects setActive(bool value);
  Effects setConnected(bool value, bool disconnectTransport);
  // A nonce of any length but 16 bytes leaves the previous session alone.
  Effects startSession(const PairingCredential& pairing, ByteView sessionNonce);
  Effects clearSession();
  Effects requestControl();
  Effects startPointing();
  Effects stopPointing();
  Effects recenter();
  Effects move(double dx, double dy);
  Effects click(bool right);
  Effects aim(double left, double up, double at);
  Effects timedClick(bool right, double at);
  Effects drag(bool held, double at);
  Effects scroll(double amount);
  Effects sendHeartbeat();

 private:
  bool canSend() const;
  void endPointing(Effects& effects);
  bool hasCountersLeft() const;
  void send(Effects& effects, MouseCommand command, std::int16_t x, std::int16_t y,
            std::optional<std::uint32_t> timestamp, bool reliable);
  void sendIfAllowed(Effects& effects, MouseCommand command, std::int16_t x, std::int16_t y,
                     std::optional<std::uint32_t> timestamp, bool reliable);
  Effects sendOnly(MouseCommand command, std::int16_t x, std::int16_t y, std::optional<std::uint32_t> timestamp,
                   bool reliable);
  Effects sendStamped(MouseCommand command, double at);
};

}  // namespace tavrin
