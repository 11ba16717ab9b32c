#pragma once

#include "pairing/CredentialWorker.h"
#include "pairing/MacPairingControllerError.h"
#include "pairing/PairingLockout.h"
#include "pairing/PairingNews.h"
#include "protocol/Bytes.h"
#include "protocol/MacCredentialStore.h"
#include "protocol/PairingMessage.h"
#include "settings/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

// On Linux: the receiver's half of pairing; "Mac" names the receiver's side, whatever it runs on.
// The Mac's half of pairing, all of it: makes the code, answers the owner
// central's `begin` with `challenge`, checks its `response`, stores the
// credential and answers `complete`; counts failures in a lockout that
// survives restarts; keeps the stored credential and the paired central
// for the hub's sessions. The credential store runs on a thread of its own
// (CredentialWorker); one write at a time, and a code or a reset asked for
// meanwhile follows it in order. Main thread only.
class MacPairingController : public QObject {
  Q_OBJECT

 public:
  using Reply = std::function<void(const PairingMessage&)>;
  enum class NoCredential { notPaired, storeBusy };

  static constexpr const char* lockoutDefaultsKey = "dev.local.ostrel.mac.pairingLockout";
  static constexpr const char* pairedCentralDefaultsKey = "dev.local.ostrel.mac.pairedCentralID";

  // The lockout and the paired central are read from `defaults` here, the
  // credential from the store right after. A stored lockout that does not
  // decode, or counts below zero, counts as locked. `defaults` must outlive
  // the controller.
  MacPairingController(std::unique_ptr<MacCredentialStore> store, UserDefaults& defaults, QObject* parent = nullptr);
  ~MacPairingController() override;

  // The code on screen; null when none is.
  QString code() const { return code_; }
  bool paired() const { return paired_; }
  // Wrong codes the lockout still allows.
  std::int64_t attemptsLeft() const { return PairingLockout::maximumFailures - lockout_.failedAttempts(); }
  std::optional<QUuid> pairedCentralID() const { return pairedCentralID_; }
  // The store has not answered everything asked of it yet.
  bool storeBusy() const { return store_.pending() > 0; }

  // The credential for a session with `central`: the paired central's, once
  // read. While the first read or a reset's removal runs: `storeBusy`. A
  // read that failed counts as no credential and is asked again here.
  std::expected<std::reference_wrapper<const PairingCredential>, NoCredential> sessionCredential(
      const QUuid& central);

  // A new six-digit code, replacing any attempt in progress; refused while
  // locked or while the lockout cannot be saved.
  void startPairing();
  // Drops the credential in memory at once, deletes the stored one, then
  // forgets the paired central, the lockout and the attempt. If the deletion
  // fails nothing else changes and the credential is read back.
  void resetPairing();
  // Answers through `reply`: at once, or for a correct response once the
  // credential is saved. False, and no reply ever, when the message is
  // ignored: not the attempt's central, no message the Mac takes, or a
  // store write still in progress (the watch may send it again).
  bool handleMessage(const PairingMessage& message, const QUuid& central, Reply reply);

 signals:
  void codeChanged();
  void pairedChanged();
  void news(tavrin::PairingNews news);
  // A reset is about to ask the store: replies still queued are stale.
  void resetStarting();

 private:
  std::expected<std::string, MacPairingControllerError> newCode();
  std::expected<PairingMessage, MacPairingControllerError> answerBegin(const PairingMessage& message);
  std::expected<PairingCredential, MacPairingControllerError> checkResponse(const PairingMessage& message);
  void save(const PairingCredential& credential, const QUuid& central, Reply reply);
  void complete(const PairingCredential& credential, const QUuid& central);
  void forget();
  void refuse(MacPairingControllerError error, std::uint32_t pairingID, const Reply& reply);
  std::optional<MacPairingControllerError> refusal() const;
  MacPairingControllerError failure(MacPairingControllerError error);
  bool storeLockout();
  bool attemptOpen() const { return pin_.has_value(); }
  void clearAttempt();
  void setCode(const QString& code);
  void load();
  void loadPairedCentral();
  void afterWrites(std::function<void()> action);
  void writeFinished();

  UserDefaults& defaults_;
  PairingLockout lockout_;
  bool lockoutUnsaved_ = false;
  std::optional<std::string> pin_;
  Bytes watchNonce_;
  Bytes macNonce_;
  std::uint32_t pairingID_ = 0;
  std::optional<QUuid> owner_;
  QString code_;

  std::optional<PairingCredential> credential_;
  std::optional<QUuid> pairedCentralID_;
  bool paired_ = false;
  enum class Loading { running, done, failed };
  Loading loading_ = Loading::running;
  bool writing_ = false;
  bool removing_ = false;
  std::deque<std::function<void()>> afterWrites_;
  // Last, so that no store answer arrives while the members above go.
  CredentialWorker store_;
};

}  // namespace tavrin
