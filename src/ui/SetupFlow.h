#pragma once

#include "settings/UserDefaults.h"
#include "ui/SetupRules.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace tavrin {

class MouseReceiver;

// The setup window's step position and completion, kept in the settings,
// and everything its sidebar and footer show. The window binds to this and
// to the receiver; the rules themselves are SetupRules.
class SetupFlow : public QObject {
  Q_OBJECT
  Q_PROPERTY(int step READ step NOTIFY changed)
  Q_PROPERTY(bool setupCompleted READ setupCompleted NOTIFY changed)
  Q_PROPERTY(int availableStep READ availableStep NOTIFY changed)
  Q_PROPERTY(QString page READ pageName NOTIFY changed)
  Q_PROPERTY(bool backVisible READ backVisible NOTIFY changed)
  Q_PROPERTY(bool doneVisible READ setupCompleted NOTIFY changed)
  Q_PROPERTY(bool primaryVisible READ primaryVisible NOTIFY changed)
  Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(QString denialReason READ denialReason NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString escapeText READ escapeText NOTIFY changed)

 public:
  static constexpr const char* setupCompletedKey = "setupCompleted";
  static constexpr const char* setupStepKey = "setupStep";

  // `receiver` and `defaults` must outlive this.
  SetupFlow(MouseReceiver& receiver, UserDefaults& defaults, QObject* parent = nullptr);

  int step() const;
  std::int64_t storedStep() const;
  bool setupCompleted() const;
  int availableStep() const { return SetupRules::availableStep(readiness()); }
  SetupRules::Page page() const { return SetupRules::page(setupCompleted(), storedStep(), readiness()); }
  QString pageName() const;
  bool backVisible() const { return SetupRules::backVisible(setupCompleted(), storedStep()); }
  bool primaryVisible() const { return !setupCompleted(); }
  QString primaryTitle() const;
  bool primaryEnabled() const { return SetupRules::primaryEnabled(storedStep(), readiness()); }
  // Why input may not be injected here, when it may not.
  QString denialReason() const;
  // The receiver's status, told the Linux way.
  QString statusText() const;
  // What Escape cannot do here; empty while it stops control.
  QString escapeText() const;

  // The window's content is shown / hidden.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void disappear();

  Q_INVOKABLE bool rowEnabled(int row) const { return SetupRules::rowEnabled(row, readiness()); }
  Q_INVOKABLE void selectRow(int row);
  Q_INVOKABLE void back();
  Q_INVOKABLE void advance();
  Q_INVOKABLE void pairAnother();

  // Receiver actions of the setup pages.
  Q_INVOKABLE void checkBluetooth();
  Q_INVOKABLE void grantAccess();
  Q_INVOKABLE void showPairingCode();
  Q_INVOKABLE void confirmReset();
  Q_INVOKABLE void emergencyStop();

 signals:
  void changed();

 private:
  SetupRules::Readiness readiness() const;
  void setStep(std::int64_t step);
  void setCompleted(bool completed);
  void trustChanged();
  void bluetoothReported();

  MouseReceiver& receiver_;
  UserDefaults& defaults_;
  bool shown_ = false;
  bool lastTrust_ = false;
  // Bluetooth reports a moment after start-up; until it has, a step that
  // needs it is not judged unreachable.
  bool bluetoothHeard_ = false;
  bool clampWhenBluetoothReports_ = false;
  // The desktop is asked for input access when the user first reaches that
  // step, not over the welcome page.
  bool askedOnArrival_ = false;
  void askOnArrival();
};

}  // namespace tavrin
