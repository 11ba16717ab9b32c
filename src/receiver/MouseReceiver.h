#pragma once

#include "diagnostics/ConnectionMetrics.h"
#include "output/AccessibilityPermission.h"
#include "output/MouseEventPosting.h"
#include "pointer/PointerAdjustment.h"
#include "pointer/SettingBounds.h"
#include "protocol/MacCredentialStore.h"
#include "pairing/MacPairingController.h"
#include "protocol/PairingMessage.h"
#include "receiver/BluetoothReceiver.h"
#include "receiver/CommandPath.h"
#include "receiver/ReceiverStatus.h"
#include "settings/UserDefaults.h"
#include "input/CommandBatchCheck.h"
#include "input/ControlClock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin {

// The hub: owns the session with the watch, the command path, the pointer
// settings and the state the user interface shows; pairing is the
// controller's, which tells the hub what changed. Main thread only, but for
// the command path (commandPath()), which the thread that serves Bluetooth
// drives: what a batch did reaches this thread by a queued call, so the
// views are never on that path. Every property's change signal fires on
// every assignment, equal values too.
class MouseReceiver : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool bluetoothReady READ bluetoothReady WRITE setBluetoothReady NOTIFY bluetoothReadyChanged)
  Q_PROPERTY(bool sessionConnected READ sessionConnected NOTIFY sessionConnectedChanged)
  Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
  Q_PROPERTY(bool paired READ paired NOTIFY pairedChanged)
  Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)
  Q_PROPERTY(qint64 eventCount READ eventCount NOTIFY eventCountChanged)
  Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingCodeChanged)
  Q_PROPERTY(bool escapeUnavailable READ escapeUnavailable NOTIFY escapeStopChanged)
  Q_PROPERTY(double pointerSensitivity READ pointerSensitivity WRITE setPointerSensitivity NOTIFY
                 pointerSensitivityChanged)
  Q_PROPERTY(double verticalSensitivity READ verticalSensitivity WRITE setVerticalSensitivity NOTIFY
                 verticalSensitivityChanged)
  Q_PROPERTY(bool reverseHorizontal READ reverseHorizontal WRITE setReverseHorizontal NOTIFY reverseHorizontalChanged)
  Q_PROPERTY(bool reverseVertical READ reverseVertical WRITE setReverseVertical NOTIFY reverseVerticalChanged)

 public:
  using Clock = std::function<ControlTime()>;
  using BluetoothFactory = std::function<std::unique_ptr<BluetoothReceiver>(MouseReceiver&)>;
  using PairingReply = std::function<void(const PairingMessage&)>;

  // Seconds between checks of the input trust.
  static constexpr double trustCheckWhileItMatters = 1;
  static constexpr double trustCheckWhileIdle = 5;
  static constexpr const char* pointerSensitivityKey = "macPointerSensitivity";
  static constexpr const char* verticalSensitivityKey = "macVerticalSensitivity";
  static constexpr const char* reverseHorizontalKey = "macReverseHorizontal";
  static constexpr const char* reverseVerticalKey = "macReverseVertical";

  // `permission` and `defaults` must outlive the hub; the credential store
  // is the pairing controller's.
  MouseReceiver(std::unique_ptr<MouseEventPosting> poster, AccessibilityPermission& permission,
                std::unique_ptr<MacCredentialStore> credentialStore, UserDefaults& defaults,
                BluetoothFactory makeBluetooth, Clock clock = controlNow, QObject* parent = nullptr);
  ~MouseReceiver() override;

  // Observable state.
  // What happened last; each front end words it.
  ReceiverStatus status() const { return status_; }
  bool bluetoothReady() const { return bluetoothReady_; }
  bool sessionConnected() const { return sessionConnected_; }
  bool accessibilityGranted() const { return accessibilityGranted_; }
  bool paired() const { return pairing_.paired(); }
  // The gate as it is now, though its change may not have been told yet.
  bool armed() const;
  qint64 eventCount() const { return eventCount_; }
  QString pairingCode() const { return pairing_.code(); }
  const ConnectionMetrics& metrics() const { return metrics_; }
  double pointerSensitivity() const { return pointerSensitivity_; }
  double verticalSensitivity() const { return verticalSensitivity_; }
  bool reverseHorizontal() const { return reverseHorizontal_; }
  bool reverseVertical() const { return reverseVertical_; }
  std::optional<QUuid> pairedCentralID() const { return pairing_.pairedCentralID(); }
  std::optional<QUuid> centralID() const;
  PointerAdjustment pointerAdjustment() const;
  AccessibilityPermission& permission() { return permission_; }
  // The credential store works on a thread of its own: the first read at
  // start-up, a pairing's save or a reset's removal has not answered yet.
  bool credentialStoreBusy() const { return pairing_.storeBusy(); }

  // Application.
  Q_INVOKABLE void start();
  void setArmed(bool armed, ControlTime at);
  // The global Escape stop: listening; waiting for its key source (arming is
  // refused meanwhile); or a session with no global key source at all, where
  // arming stays allowed and the user is told. A hub without a stop monitor
  // (under test) stays `listening`.
  enum class EscapeStop { listening, waiting, unavailable };
  void setEscapeStop(EscapeStop stop);
  EscapeStop escapeStop() const { return escapeStop_; }
  // Told on a line of its own, beside the status, never in its place.
  bool escapeUnavailable() const { return escapeStop_ == EscapeStop::unavailable; }
  // Keyboards another program holds while Escape on the others still stops
  // control (their names, joined); empty otherwise.
  QString heldWhileOthersListen() const { return escapeStop_ == EscapeStop::listening ? heldKeyboards_ : QString(); }
  void setEmergencyStopReady(bool ready) { setEscapeStop(ready ? EscapeStop::listening : EscapeStop::waiting); }
  void setEscapeUnavailable() { setEscapeStop(EscapeStop::unavailable); }
  // Keyboards another program holds, whose Escape cannot reach us: while
  // others still listen, arming stays allowed and they are named beside the
  // status; when every keyboard is held the stop is `waiting`, and the
  // status names them.
  void setHeldKeyboards(const QStringList& names);
  Q_INVOKABLE void startPairing();
  Q_INVOKABLE void resetPairing();

  // Bluetooth transport.
  void setBluetoothReady(bool ready);
  void setStatus(ReceiverStatus::Kind kind, const QString& detail = {});
  void setConnected(bool connected);
  std::optional<Bytes> sessionNonce(const QUuid& central);
  bool handleCommands(const std::vector<Bytes>& packets, const QUuid& central, ControlTime date);
  // For a thread that handles command batches itself (CommandPath::submit);
  // lives as long as its last holder, and refuses every batch once the hub
  // is gone.
  std::shared_ptr<CommandPath> commandPath() const { return commandPath_; }
  // Answers through `reply`: at once, or for a correct response once the
  // credential is saved. False, and no reply ever, when the message is
  // ignored: not the attempt's central, no message the Mac takes, or a
  // store write still in progress (the watch may send it again).
  bool handlePairingMessage(const PairingMessage& message, const QUuid& central, PairingReply reply);
  void disconnect(const QUuid& central);
  // No desktop agent runs, so our own agent paired the Bluetooth link, or
  // refused to: no pairing code is shown, or another device already bonded
  // while this one is.
  void noteLinkPairedByOwnAgent();
  void noteLinkPairingRefusedByOwnAgent();

  // Pointer settings: stored as given, bounded only where used.
  void setPointerSensitivity(double value);
  void setVerticalSensitivity(double value);
  void setReverseHorizontal(bool value);
  void setReverseVertical(bool value);

  // The expiry timer's work, once: lapses a silent armed gate.
  void expireInactiveControl();
  // Whether the once-a-second check for a silent watch is running.
  bool watchingForSilence() const { return expireTimer_.isActive(); }
  double trustCheckInterval() const { return permission_.monitoringInterval(); }

 signals:
  void statusChanged();
  void bluetoothReadyChanged();
  void sessionConnectedChanged();
  void accessibilityGrantedChanged();
  void pairedChanged();
  void armedChanged();
  void eventCountChanged();
  void pairingCodeChanged();
  void escapeStopChanged();
  void metricsChanged();
  void pointerSensitivityChanged();
  void verticalSensitivityChanged();
  void reverseHorizontalChanged();
  void reverseVerticalChanged();

 private:
  void startSession(const PairingCredential& credential, ByteView nonce, const QUuid& central);
  void pairingNews(PairingNews news);
  void countPairingError(const char* code);
  void notePairingRequired();
  void setAccessibilityGranted(bool granted);
  void loadSettings();
  // The settings as the command path applies them.
  CommandPath::Settings commandSettings() const;
  using Remainders = CommandPath::Remainders;
  void refreshArmed(Remainders remainders = Remainders::reset);
  void showArmed(const CommandPath::Armed& armed);
  void showOutcome(const CommandPath::Outcome& outcome);
  template <class Work>
  auto withCommands(Work&& work) const {
    return commandPath_->with(std::forward<Work>(work));
  }
  ReceiverStatus::Kind sessionStatus() const;
  void showSessionStatus();
  void showEscapeWaiting();
  void giveWayIfPassed();

  template <class T>
  void assignSetting(T& field, T value, void (MouseReceiver::*changed)(), const char* key);
  template <class T>
  void assign(T& field, const T& value, void (MouseReceiver::*changed)()) {
    field = value;
    emit(this->*changed)();
  }

  ReceiverStatus status_;
  ReceiverStatus lastLastingStatus_;  // the last status that names no passing state
  bool bluetoothReady_ = false;
  bool sessionConnected_ = false;
  bool accessibilityGranted_ = false;
  EscapeStop escapeStop_ = EscapeStop::listening;
  QString heldKeyboards_;
  bool armed_ = false;
  qint64 eventCount_ = 0;
  ConnectionMetrics metrics_;
  double pointerSensitivity_ = defaultPointerSensitivity;
  double verticalSensitivity_ = defaultVerticalSensitivity;
  bool reverseHorizontal_ = false;
  bool reverseVertical_ = false;

  AccessibilityPermission& permission_;
  UserDefaults& defaults_;
  BluetoothFactory makeBluetooth_;
  Clock clock_;
  std::shared_ptr<CommandPath> commandPath_;
  MacPairingController pairing_;
  QTimer expireTimer_;
  QMetaObject::Connection terminationObserver_;
  std::unique_ptr<BluetoothReceiver> bleReceiver_;
};

}  // namespace tavrin
