#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

// bluetoothd 5.66 as a GATT server host on the bus, for tests: it owns
// org.bluez, lists one adapter (hci0, GATT and LE advertising managers) and
// its devices with ObjectManager, reads an application with
// GetManagedObjects and refuses bad registrations with BlueZ's errors, reads
// an advertisement's properties, keeps agents with bluetoothd's default-agent
// rule, and turns a central's reads, writes and subscriptions into the calls
// bluetoothd makes, with the options it passes:
//
// - ReadValue and WriteValue get {"device": o, "link": "LE", "mtu": q 517}
//   and "offset": q only when not zero; no "type" key.
// - A characteristic with an encrypt flag is served only on an encrypted
//   (here: paired) link; otherwise the central gets 0x0f and no call is made.
// - WriteValue to a characteristic flagged write-without-response goes out
//   with no reply expected and the central gets success at once.
// - StartNotify on every enabling subscription, StopNotify when the last
//   one goes; a bonded device keeps its subscriptions across disconnection.
// - A PropertiesChanged of a characteristic's Value goes to every connected
//   device subscribed to it.
// - An error reply becomes an ATT code the way bluetoothd maps error names.
//
// It runs on the test's thread; each central operation waits, running the
// event loop, for the application's answer.
class BluezStandIn final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString adapterAddress = QStringLiteral("00:1A:7D:DA:71:13");
    bool powered = true;
    bool canAdvertise = true;
    // A machine with bluetoothd but no controller: hci0 is not listed.
    bool adapter = true;
    std::chrono::milliseconds replyTimeout{2000};
    // A misbehaving bluetoothd: one that never answers, or never finishes
    // a registration.
    bool answerCalls = true;
    bool answerRegistrations = true;
    // Flags this bluetoothd does not know (an older one), and an
    // advertising manager out of instances.
    QStringList unknownFlags;
    bool refuseAdvertising = false;
  };

  struct Characteristic {
    QString path;
    QString uuid;
    QStringList flags;
    QString service;
  };
  struct Application {
    QString owner;
    QString path;
    QString serviceUuid;
    bool primary = false;
    std::vector<Characteristic> characteristics;
  };
  struct Advertisement {
    QString owner;
    QString path;
    QVariantMap properties;
  };
  struct Result {
    bool answered = false;  // the application replied (or none was wanted)
    std::uint8_t att = 0;   // what the central gets
    QByteArray value;
    QString errorName;
  };
  struct Notification {
    QString device;
    QString uuid;
    QByteArray value;
  };
  enum class WriteMode { asBluez, awaitReply, withoutValue };
  enum class Bonding { accepted, rejected, noAgent };

  BluezStandIn(const std::string& busAddress, Options options);
  explicit BluezStandIn(const std::string& busAddress);
  ~BluezStandIn() override;

  // bluetoothd leaving the bus (everything registered with it is forgotten)
  // and coming back.
  void vanish();
  void appear();
  bool present() const { return present_; }

  QString adapterPath() const { return QStringLiteral("/org/bluez/hci0"); }
  void setPowered(bool powered);

  QString addDevice(const QString& address, const QString& addressType = QStringLiteral("random"), bool paired = true);
  void removeDevice(const QString& device);
  void setConnected(const QString& device, bool connected);
  void setPaired(const QString& device, bool paired);
  // The bond gave bluetoothd the device's identity address.
  void setAddress(const QString& device, const QString& address, const QString& addressType);

  const std::optional<Application>& application() const { return application_; }
  const std::optional<Advertisement>& advertisement() const { return advertisement_; }
  int registrations() const { return registrations_; }
  const std::vector<QString>& registrationErrors() const { return registrationErrors_; }
  std::optional<QString> defaultAgentOwner() const;

  // A central's operations on the registered application.
  Result read(const QString& device, const QString& uuid, std::uint16_t offset = 0);
  Result write(const QString& device, const QString& uuid, const QByteArray& value, std::uint16_t offset = 0,
               WriteMode mode = WriteMode::asBluez);
  void subscribe(const QString& device, const QString& uuid);
  void unsubscribe(const QString& device, const QString& uuid);
  const std::vector<Notification>& notifications() const { return notifications_; }

  // A central asking this adapter to bond: the default agent decides.
  Bonding pairIncoming(const QString& device);

  // A call to the application's objects as a misbehaving bluetoothd might
  // make it; waits for the reply.
  QDBusMessage callApplication(const QString& path, const QString& interface, const QString& method,
                               const QVariantList& arguments);

  QDBusConnection connection() const { return bus_; }

  // bluetoothd's mapping of an error reply to an ATT code.
  static std::uint8_t attCode(const QString& errorName, const QString& message, std::uint8_t notPermitted);

 private slots:
  void onApplicationPropertiesChanged(const QDBusMessage& message);

 private:
  class Objects;
  struct Device {
    QString address;
    QString addressType;
    bool connected = false;
    bool paired = false;
  };
  struct Agent {
    QString owner;
    QString path;
  };

  bool handle(const QDBusMessage& call);
  std::optional<QString> registrationPath(const QDBusMessage& call, const std::optional<QString>& owner,
                                          const std::optional<QString>& path);
  void registerApplication(const QDBusMessage& call);
  void registerAdvertisement(const QDBusMessage& call);
  void handleAgentManager(const QDBusMessage& call);
  void watchOwner(const QString& owner);
  void ownerGone(const QString& owner);
  void dropApplication();
  QVariantMap adapterProperties() const;
  QVariantMap deviceProperties(const Device& device) const;
  QVariantMap requestOptions(const QString& device, std::uint16_t offset) const;
  const Characteristic* find(const QString& uuid) const;
  QDBusMessage awaitCall(const QDBusMessage& call);
  void emitPropertiesChanged(const QString& path, const char* interface, const QVariantMap& changed);
  void send(const QDBusMessage& message);

  std::string address_;
  Options options_;
  QDBusConnection bus_;
  QString connectionName_;
  std::unique_ptr<Objects> objects_;
  // Parent of everything that holds this connection; gone with it.
  std::unique_ptr<QObject> session_;
  bool present_ = false;
  int connections_ = 0;
  bool powered_;

  std::map<QString, Device> devices_;
  std::optional<Application> application_;
  std::optional<Advertisement> advertisement_;
  std::vector<Agent> agents_;  // the first is the default
  int registrations_ = 0;
  std::vector<QString> registrationErrors_;
  std::set<std::pair<QString, QString>> subscriptions_;  // (device, characteristic path)
  std::map<QString, int> subscriberCounts_;
  std::vector<Notification> notifications_;
  std::set<QString> watchedOwners_;
  std::set<QString> listenedOwners_;
};

}  // namespace tavrin::test
