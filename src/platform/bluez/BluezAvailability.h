#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>

namespace tavrin {

// Why Bluetooth is not ready, told so a user can act on it: bluetoothd
// missing from the system bus, no adapter, an adapter without LE
// advertising, switched off, blocked by rfkill, or calls refused. Asked
// afresh by check(); the answer comes from the event loop.
class BluezAvailability : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString reason READ reason NOTIFY changed)
  Q_PROPERTY(QString advice READ advice NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(QString checkedAt READ checkedAt NOTIFY changed)

 public:
  enum class Condition { unknown, ready, noBluetoothd, noAdapter, noLowEnergy, adapterOff, adapterBlocked, notPermitted };
  Q_ENUM(Condition)

  struct Options {
    // The kernel's radio switches: one folder per switch, with type, soft and hard.
    QString rfkillRoot = QStringLiteral("/sys/class/rfkill");
    std::chrono::milliseconds callTimeout{5000};
  };

  BluezAvailability(const QDBusConnection& bus, Options options, QObject* parent = nullptr);
  explicit BluezAvailability(const QDBusConnection& bus, QObject* parent = nullptr);

  Condition condition() const { return condition_; }
  // One sentence each; empty while ready or not yet known.
  QString reason() const;
  QString advice() const;
  bool checking() const { return checking_; }
  // The time of the last answer, in the user's locale.
  QString checkedAt() const { return checkedAt_; }
  // For the diagnostics report: "bluetooth=adapter-off".
  QString reportLine() const;

  Q_INVOKABLE void check();

 signals:
  void changed();

 private:
  void askForInventory(const QString& owner, std::uint64_t generation);
  Condition fromInventory(const QDBusMessage& answer) const;
  bool rfkillBlocked() const;
  void finish(Condition condition, std::uint64_t generation);

  // What each condition is called in the report, why it stops Bluetooth
  // and what the user can do (the README's commands).
  struct Explanation {
    Condition condition;
    const char* reportName;
    const char* reason;
    const char* advice;
  };
  static constexpr Explanation explanations[] = {
      {Condition::ready, "ready", nullptr, nullptr},
      {Condition::noBluetoothd, "no-bluetoothd", QT_TR_NOOP("The Bluetooth service (bluetoothd) is not running."),
       QT_TR_NOOP("Start it with: sudo systemctl enable --now bluetooth")},
      {Condition::noAdapter, "no-adapter", QT_TR_NOOP("No Bluetooth adapter was found."),
       QT_TR_NOOP("Connect an adapter and check that it is listed by: bluetoothctl list")},
      {Condition::noLowEnergy, "no-le-advertising", QT_TR_NOOP("The Bluetooth adapter cannot advertise over Bluetooth LE."),
       QT_TR_NOOP("Use an adapter with Bluetooth 4.0 (LE) or later.")},
      {Condition::adapterOff, "adapter-off", QT_TR_NOOP("The Bluetooth adapter is switched off."),
       QT_TR_NOOP("Switch Bluetooth on in the desktop's settings, or run: bluetoothctl power on")},
      {Condition::adapterBlocked, "adapter-blocked", QT_TR_NOOP("Bluetooth is blocked (airplane mode or a radio switch)."),
       QT_TR_NOOP("Turn airplane mode off, or run: rfkill unblock bluetooth")},
      {Condition::notPermitted, "not-permitted", QT_TR_NOOP("This user may not use Bluetooth."),
       QT_TR_NOOP("The system's D-Bus policy for bluetoothd must let this user call it; ask the administrator.")},
  };
  const Explanation* explanation() const;

  QDBusConnection bus_;
  Options options_;
  Condition condition_ = Condition::unknown;
  bool checking_ = false;
  QString checkedAt_;
  // Only the answer to the latest check counts.
  std::uint64_t generation_ = 0;
};

}  // namespace tavrin
