/*
 * Runs the watch's side of pairing as two request and reply rounds over the pairing
 * characteristic, begin for challenge and response for complete. Both rounds go through
 * exchange(), which relies on the subscription runPairing() makes beforehand. The credential
 * reaches the store only after the second round has succeeded.
 */
#include "tools/watch/WatchPairing.h"

#include "protocol/PairingCredential.h"
#include "protocol/PairingMessage.h"
#include "protocol/SecureRandom.h"

#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::watchtool {

namespace {

using namespace std::chrono_literals;

// Writes one message and takes the next notification as its reply, waiting up to 30 s for each.
// Every failure comes back as nullopt, so callers need a single check before they look at the
// reply's type.
std::optional<PairingMessage> exchange(WatchLink& link, const PairingMessage& message, StepLog& log) {
  const auto encoded = message.data();
  if (!encoded) {
    return std::nullopt;
  }
  BluezCentral& central = link.central();
  if (auto written = central.write(link.pairing(), *encoded, true, 30s); !written) {
    log.failure("pairing write: " + written.error());
    return std::nullopt;
  }
  const auto reply = central.nextNotification(30s);
  if (!reply) {
    log.failure(QStringLiteral("pairing: no reply from the receiver"));
    return std::nullopt;
  }
  auto decoded = PairingMessage::decode(*reply);
  if (!decoded) {
    log.failure(QStringLiteral("pairing: undecodable reply"));
  }
  return decoded;
}

}  // namespace

int runPairing(WatchLink& link, const QString& code, MacCredentialStore& store, StepLog& log) {
  const std::string pin = code.toStdString();
  // These bytes go out in the begin message and enter both the derivation and the confirmation
  // code, so one nonce has to serve the whole run.
  const auto watchNonce = SecureRandom::bytes<PairingMessage::nonceLength>();
  // Checks the code's form before anything goes on the air.
  if (auto checked = PairingCredential::derive(pin, watchNonce, watchNonce, 1); !checked) {
    log.failure(QStringLiteral("pair: the code must be six digits"));
    return 2;
  }
  // Must come before the first write: the receiver refuses a pairing message from a central that
  // is not subscribed, as its reply would have no way back.
  if (auto subscribed = link.central().subscribe(link.pairing(), 30s); !subscribed) {
    log.failure("pair: " + subscribed.error());
    return 1;
  }
  log.line(QStringLiteral("pair: subscribed to pairing replies"));

  const auto challenge = exchange(link, PairingMessage{PairingMessageType::begin, 0, Bytes(watchNonce.begin(), watchNonce.end())}, log);
  if (!challenge || challenge->type != PairingMessageType::challenge) {
    log.failure(QStringLiteral("pair: the receiver refused to begin (is a code shown, or is pairing locked?)"));
    return 1;
  }
  log.line(QStringLiteral("pair: challenge received, pairing ID %1").arg(challenge->pairingID));

  auto credential = PairingCredential::derive(pin, watchNonce, challenge->payload, challenge->pairingID);
  if (!credential) {
    log.failure(QStringLiteral("pair: unusable challenge"));
    return 1;
  }
  const auto confirmation = credential->confirmationCode(watchNonce, challenge->payload);
  const auto outcome = exchange(
      link, PairingMessage{PairingMessageType::response, challenge->pairingID, Bytes(confirmation.begin(), confirmation.end())},
      log);
  if (!outcome || outcome->type != PairingMessageType::complete) {
    log.failure(QStringLiteral("pair: the receiver rejected the code"));
    return 1;
  }
  // A rejected code returns above, so whatever the store held before stays untouched.
  if (auto saved = store.save(*credential); !saved) {
    log.failure(QStringLiteral("pair: could not keep the credential (error %1)").arg(saved.error().code()));
    return 1;
  }
  log.line(QStringLiteral("pair: complete, credential kept"));
  return 0;
}

}  // namespace tavrin::watchtool
