// The transport over the BlueZ peripheral layer, through a real dbus-daemon
// with bluetoothd's stand-in on the other side, in front of a real hub.
#include "app/BluezTransport.h"
#include "platform/bluez/BluezCentralIdentity.h"
#include "platform/bluez/BluezStandIn.h"
#include "platform/bluez/BusMonitor.h"
#include "platform/bluez/PrivateSystemBus.h"
#include "platform/bluez/QtPrinting.h"
#include "protocol/MouseWire.h"
#include "support/PairingWatch.h"
#include "support/EventLoop.h"
#include "support/TemporaryDirectory.h"
#include "transport/BLEMacReceiver.h"
#include "support/HubFixture.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::BluezStandIn;
using test::runEventLoopFor;
using test::runEventLoopUntil;

// A string_view need not end in a NUL, so the length goes along with the pointer instead of
// letting Qt search for the end.
QString text(std::string_view view) { return QString::fromLatin1(view.data(), static_cast<qsizetype>(view.size())); }

const QString adapterAddress = QStringLiteral("00:1A:7D:DA:71:13");
const QString watchAddress = QStringLiteral("F0:99:B6:12:34:56");
const QString strangerAddress = QStringLiteral("C4:11:22:33:44:55");
const QString serviceUuid = text(MouseWire::service);
const QString commandUuid = text(MouseWire::command);
const QString statusUuid = text(MouseWire::status);
const QString pairingUuid = text(MouseWire::pairing);
const ReceiverStatus waiting{ReceiverStatus::Kind::waitingForWatch};
const ReceiverStatus unavailable{ReceiverStatus::Kind::bluetoothUnavailable};
// Derived from the adapter's address together with the watch's. The fixture starts out paired with
// this identifier, so a device that resolves to watchAddress can open a session without a pairing
// exchange first, while one with another address is refused.
const QUuid watchCentral = bluezCentralIdentifier(adapterAddress, watchAddress);

QByteArray bytes(const Bytes& value) {
  return QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()));
}

// A call to our objects and the error it gets (none: a plain reply).
struct ObjectCall {
  const char* name;
  QString path;
  QString interface;
  QString method;
  // The variant types decide the D-Bus signature that goes out, so a case can send a wrong type
  // simply by its choice of variant: QVariant(1u) travels as a 32-bit number where a ushort would
  // travel as a 16-bit one.
  QVariantList arguments;
  QString errorName;
};

// Dereferences data() without a check, so the message must be one for which it yields a value.
QByteArray encoded(const PairingMessage& message) {
  const auto data = *message.data();
  return bytes(Bytes(data.begin(), data.end()));
}

class BluezTransportTests : public ::testing::Test {
 protected:
  // Tears down from the users to what they use. The hub and its transport go before their
  // connection is closed, and the clients of the bus go before the daemon itself. The same order
  // holds in tests that reset fixture and bluez by hand.
  ~BluezTransportTests() override {
    fixture.reset();  // the hub, the transport and the peripheral layer
    // Still empty when no receiver was started, in which case there is no named connection to
    // close.
    if (!connectionName.isEmpty()) QDBusConnection::disconnectFromBus(connectionName);
    monitor.reset();
    bluez.reset();
    bus.reset();
  }

  // With refuseBluez the daemon denies calls to bluetoothd. It has to run before startBluez() and
  // startReceiver(), because both create an ordinary bus when there is none yet.
  void startBus(bool refuseBluez = false) {
    bus = std::make_unique<test::PrivateSystemBus>(directory.path() / "bus", refuseBluez);
  }

  void startBluez(BluezStandIn::Options options = {}) {
    if (!bus) startBus();
    bluez = std::make_unique<BluezStandIn>(bus->address(), options);
    watch = bluez->addDevice(watchAddress, QStringLiteral("public"), true);
    bluez->setConnected(watch, true);
  }

  void startReceiver(BluezPeripheralManager::Options options = {}) {
    if (!bus) startBus();
    // Static, so the number keeps rising across tests in the process. connectToBus() hands back
    // the existing connection when a name is already in use, and a reused name could therefore tie
    // a new receiver to an old connection.
    static int connections = 0;
    connectionName = QStringLiteral("receiver-%1").arg(++connections);
    connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), connectionName);
    ASSERT_TRUE(connection.isConnected());
    fixture = std::make_unique<test::HubFixture>(test::HubParts{
        .bluetooth =
            [this, options](MouseReceiver& hub) {
              auto made = makeBluezTransport(hub, connection, options);
              // A borrowed pointer: ownership moves on with the returned object, so transport must
              // not be used after fixture is reset. The cast yields null if the factory ever makes
              // something other than a BLEMacReceiver.
              transport = dynamic_cast<BLEMacReceiver*>(made.get());
              return made;
            },
        .pairedCentral = watchCentral});
    // Every transport call into the hub must come on the main thread.
    QObject::connect(&fixture->hub(), &MouseReceiver::statusChanged, [this] {
      // connect() is given no context object, so the lambda runs directly on whichever thread
      // emits the signal, and currentThread() is that thread. With a context object the call could
      // be queued to the main thread and the check would prove nothing.
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offMainThread;
    });
    QObject::connect(&fixture->hub(), &MouseReceiver::metricsChanged, [this] {
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offMainThread;
    });
    // Started after the two signal connections, so status changes made during start-up are checked
    // for their thread as well.
    hub().start();
  }

  void startAll() {
    startBluez();
    startReceiver();
    ASSERT_TRUE(waitForStatus(waiting));
  }

  // Valid from startReceiver() until fixture is reset; before and after that there is no hub to
  // refer to.
  MouseReceiver& hub() { return fixture->hub(); }

  // Runs the event loop until the hub's status equals the given one or the time is up. A miss is
  // recorded here with both statuses printed, and the result is returned too, so the caller
  // decides whether to stop the test with ASSERT_TRUE or carry on.
  bool waitForStatus(const ReceiverStatus& status, std::chrono::milliseconds timeout = 5s) {
    const bool seen = runEventLoopUntil([&] { return hub().status() == status; }, timeout);
    if (!seen) ADD_FAILURE() << "status is " << ::testing::PrintToString(hub().status()) << ", not "
                             << ::testing::PrintToString(status);
    return seen;
  }

  // The status read itself is what opens the session in the hub. Its 16 bytes are then handed to
  // the fixture, which needs them before packet() can build commands that belong to this session.
  // Reading again starts over with a new session.
  void openSession() {
    const auto read = bluez->read(watch, statusUuid);
    ASSERT_EQ(read.att, 0);
    ASSERT_EQ(read.value.size(), 16);
    fixture->joinSession(Bytes(read.value.begin(), read.value.end()));
  }

  QByteArray packet(MouseCommand command, std::int16_t x = 0, std::int16_t y = 0,
                    std::optional<std::uint32_t> timestamp = std::nullopt) {
    return bytes(fixture->packet(command, x, y, timestamp));
  }

  // The arm command is written with awaitReply, so the hub has already dealt with it when write()
  // returns and armed() can be checked at once. A write without a reply would need a wait on the
  // event loop here.
  void armedSession() {
    openSession();
    ASSERT_EQ(bluez->write(watch, commandUuid, packet(MouseCommand::arm), 0, BluezStandIn::WriteMode::awaitReply).att, 0);
    ASSERT_TRUE(hub().armed());
  }

  // Looks the path up in the current registration, which must exist because the optional is
  // dereferenced unchecked. UUIDs are compared as QUuid, so letter case plays no part. Paths
  // change when the service is published again, so ask anew after a power cycle instead of keeping
  // an old result. An unknown UUID gives an empty string.
  QString characteristicPath(const QString& uuid) const {
    for (const auto& characteristic : bluez->application()->characteristics) {
      if (QUuid::fromString(characteristic.uuid) == QUuid::fromString(uuid)) return characteristic.path;
    }
    return {};
  }

  // The calls the monitor saw going to the receiver.
  std::vector<test::BusMonitor::Message> callsToReceiver() const {
    std::vector<test::BusMonitor::Message> calls;
    for (const auto& message : monitor->messages()) {
      // The monitor sees traffic between other clients too. Matching the receiver's unique bus
      // name keeps just the calls addressed to it, and the type check drops replies and signals
      // that carry the same destination.
      if (message.type == test::BusMonitor::Kind::call && message.destination == connection.baseService().toStdString()) {
        calls.push_back(message);
      }
    }
    return calls;
  }

  // Each got exactly one reply, or none when it wanted none.
  void expectAnsweredOnce(const std::vector<test::BusMonitor::Message>& calls) {
    // A call that wants no reply must have none, and any other exactly one. With calls A (reply
    // wanted) and B (no reply wanted), this holds once A has one reply and B has zero.
    const auto settled = [&] {
      return std::all_of(calls.begin(), calls.end(), [&](const auto& call) {
        return monitor->repliesTo(call).size() == (call.noReplyExpected ? 0u : 1u);
      });
    };
    // The result is ignored on purpose: if the wait runs out, the loop below reports each call
    // with a wrong count by member and path, which says more than a single failed wait.
    runEventLoopUntil(settled, 5s);
    for (const auto& call : calls) {
      EXPECT_EQ(monitor->repliesTo(call).size(), call.noReplyExpected ? 0u : 1u) << call.member << " " << call.path;
    }
  }

  // Builds the options dictionary that goes with ReadValue and WriteValue. The offset is inserted
  // as the variant it came in, without conversion, so a caller can pass a ushort for a proper
  // request or another type to test the refusal. When none is given the key is left out
  // altogether.
  QVariantMap options(const QString& device, std::optional<QVariant> offset = std::nullopt) const {
    QVariantMap result{{QStringLiteral("device"), QVariant::fromValue(QDBusObjectPath(device))},
                       {QStringLiteral("link"), QStringLiteral("LE")},
                       {QStringLiteral("mtu"), QVariant::fromValue<ushort>(517)}};
    if (offset) result.insert(QStringLiteral("offset"), *offset);
    return result;
  }

  // Declared before bus and so destroyed after it, since the daemon is set up under this
  // directory.
  test::TemporaryDirectory directory;
  std::unique_ptr<test::PrivateSystemBus> bus;
  std::unique_ptr<BluezStandIn> bluez;
  std::unique_ptr<test::BusMonitor> monitor;
  QString connectionName;
  // An unconnected placeholder until startReceiver() replaces it. baseService() gives the
  // receiver's unique name only from then on.
  QDBusConnection connection{QString()};
  std::unique_ptr<test::HubFixture> fixture;
  BLEMacReceiver* transport = nullptr;
  // The D-Bus object path of the watch as returned by addDevice(), not its Bluetooth address.
  QString watch;
  // Counts hub signals that were emitted off the main thread. Tests that care expect zero at their
  // end; a plain int is enough for the expected case, where only the main thread gets here.
  int offMainThread = 0;
};

// --- publishing and the radio --------------------------------------------

TEST_F(BluezTransportTests, start_registersTheServiceWithEncryptFlagsAndAdvertisesIt) {
  startAll();
  EXPECT_TRUE(hub().bluetoothReady());
  const auto& application = bluez->application();
  ASSERT_TRUE(application.has_value());
  EXPECT_EQ(QUuid::fromString(application->serviceUuid), QUuid::fromString(serviceUuid));
  EXPECT_TRUE(application->primary);
  // The flags are compared as ordered lists, so a change of order in the published flags fails as
  // well. Together with the size check of three below, finding these three UUIDs also rules out
  // any additional characteristic.
  const std::map<QString, QStringList> flags = {
      {commandUuid, {"write-without-response", "encrypt-write"}},
      {statusUuid, {"encrypt-read", "notify"}},
      {pairingUuid, {"encrypt-write", "notify"}},
  };
  ASSERT_EQ(application->characteristics.size(), 3u);
  for (const auto& [uuid, expected] : flags) {
    const auto found = std::find_if(application->characteristics.begin(), application->characteristics.end(),
                                    [&](const auto& c) { return QUuid::fromString(c.uuid) == QUuid::fromString(uuid); });
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(found, application->characteristics.end()) << uuid.toStdString();
    EXPECT_EQ(found->flags, expected) << uuid.toStdString();
  }
  const auto& advertisement = bluez->advertisement();
  ASSERT_TRUE(advertisement.has_value());
  EXPECT_EQ(advertisement->properties.value("Type").toString(), QStringLiteral("peripheral"));
  // Compared as text and not as QUuid, so the advertised UUID has to be in lower case, whatever
  // the case of the constant.
  EXPECT_EQ(advertisement->properties.value("ServiceUUIDs").toStringList(), QStringList{serviceUuid.toLower()});
  EXPECT_EQ(advertisement->properties.value("LocalName").toString(), QStringLiteral("Tavrin"));
  EXPECT_TRUE(advertisement->properties.value("Discoverable").toBool());
  EXPECT_EQ(bluez->defaultAgentOwner(), connection.baseService()) << "no other agent: ours is the default";
  EXPECT_EQ(offMainThread, 0);
}

TEST_F(BluezTransportTests, powerOffAndOn_endsTheSessionAndRepublishesAnewPairingCharacteristic) {
  startAll();
  armedSession();
  bluez->subscribe(watch, pairingUuid);
  // Both paths are kept as copies from before the power cycle, since application() describes a
  // different registration afterwards.
  const QString firstApplication = bluez->application()->path;
  const QString firstPairing = characteristicPath(pairingUuid);

  bluez->setPowered(false);
  ASSERT_TRUE(waitForStatus(unavailable));
  EXPECT_FALSE(hub().bluetoothReady());
  EXPECT_FALSE(hub().sessionConnected());
  EXPECT_FALSE(hub().armed());
  // The hub's status may change before bluetoothd has handled the unregistration calls, so this is
  // waited for separately from the status.
  EXPECT_TRUE(runEventLoopUntil([&] { return !bluez->application() && !bluez->advertisement(); }, 2s))
      << "the application and the advertisement are unregistered";

  bluez->setPowered(true);
  ASSERT_TRUE(waitForStatus(waiting));
  EXPECT_TRUE(hub().bluetoothReady());
  // One registration from startAll() and one from powering on again. A third would mean that the
  // same power change published the service twice.
  EXPECT_EQ(bluez->registrations(), 2);
  EXPECT_NE(bluez->application()->path, firstApplication);
  EXPECT_NE(characteristicPath(pairingUuid), firstPairing);
  EXPECT_TRUE(bluez->advertisement().has_value());
  bluez->setConnected(watch, true);
  openSession();
}

TEST_F(BluezTransportTests, bluetoothdLeavingAndComingBack_registersEverythingAgain) {
  startAll();
  openSession();
  // Takes bluetoothd off the bus while the daemon and the receiver's connection stay up. The
  // receiver has to notice the departure by itself, and after appear() it must register the
  // application, the advertisement and the agent again.
  bluez->vanish();
  ASSERT_TRUE(waitForStatus(unavailable));
  EXPECT_FALSE(hub().bluetoothReady());
  EXPECT_FALSE(hub().sessionConnected());

  bluez->appear();
  ASSERT_TRUE(waitForStatus(waiting));
  EXPECT_TRUE(bluez->application().has_value());
  EXPECT_TRUE(bluez->advertisement().has_value());
  EXPECT_EQ(bluez->defaultAgentOwner(), connection.baseService());
  bluez->setConnected(watch, true);
  openSession();
  EXPECT_EQ(hub().centralID(), watchCentral) << "the same watch after bluetoothd's restart";
}

TEST_F(BluezTransportTests, noBluetoothdAtStart_saysUnavailableAndPicksItUpLater) {
  startReceiver();
  ASSERT_TRUE(waitForStatus(unavailable));
  EXPECT_FALSE(hub().bluetoothReady());
  startBluez();
  ASSERT_TRUE(waitForStatus(waiting));
  EXPECT_TRUE(hub().bluetoothReady());
}

TEST_F(BluezTransportTests, busRefusingCallsToBluez_meansPermissionRequired) {
  // Has to come first, or startBluez() would create a bus without the refusal. bluetoothd is
  // present on this bus, so what sets this case apart from a missing bluetoothd is the denied
  // call, and it gets a status of its own.
  startBus(true);
  startBluez();
  startReceiver();
  ASSERT_TRUE(waitForStatus(ReceiverStatus{ReceiverStatus::Kind::bluetoothPermissionRequired}));
  EXPECT_FALSE(bluez->application().has_value());
}

TEST_F(BluezTransportTests, adapterOffOrUnableToAdvertise_isUnavailable) {
  // Each pass has exactly one obstacle. With true the adapter could advertise but is powered off;
  // with false it is powered on but cannot advertise. The value is printed on failure to tell the
  // passes apart.
  for (const bool canAdvertise : {true, false}) {
    BluezStandIn::Options options;
    options.powered = !canAdvertise;  // powered off, or powered on without LE advertising
    options.canAdvertise = canAdvertise;
    startBluez(options);
    startReceiver();
    EXPECT_TRUE(waitForStatus(unavailable)) << canAdvertise;
    EXPECT_FALSE(bluez->application().has_value());
    // Clears the receiver before its bluetoothd, ready for the next pass; the bus is kept and used
    // again.
    fixture.reset();
    bluez.reset();
  }
}

TEST_F(BluezTransportTests, registrationsBluetoothdRefuses_areShownAsTheirErrors) {
  BluezStandIn::Options older;
  older.unknownFlags = {"encrypt-write"};
  startBluez(older);
  startReceiver();
  ASSERT_TRUE(waitForStatus({ReceiverStatus::Kind::serviceError, "No valid service object found"}));
  EXPECT_FALSE(hub().bluetoothReady());
  EXPECT_FALSE(bluez->advertisement().has_value());
  fixture.reset();
  bluez.reset();

  BluezStandIn::Options full;
  // The second half gets past the service registration and fails at the advertisement, so the
  // error must be reported as an advertisingError and not as a serviceError.
  full.refuseAdvertising = true;
  startBluez(full);
  startReceiver();
  ASSERT_TRUE(waitForStatus({ReceiverStatus::Kind::advertisingError, "Maximum advertisements reached"}));
  EXPECT_FALSE(hub().bluetoothReady());
}

TEST_F(BluezTransportTests, hungBluetoothd_neverHangsStartUp) {
  BluezStandIn::Options stuck;
  stuck.answerRegistrations = false;
  BluezPeripheralManager::Options impatient;
  // Far below the 3 s allowed in the waits, so a call that is given up in time leaves ample room
  // before the test itself runs out.
  impatient.callTimeout = 300ms;
  startBluez(stuck);
  startReceiver(impatient);
  // Shows whether the main thread stayed free. In the 300 ms until the call is given up, a 10 ms
  // timer can fire about 30 times; a blocking call would hold it near zero. The bound of 5 leaves
  // room for a slow machine.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10ms);
  ASSERT_TRUE(runEventLoopUntil([&] { return hub().status().kind == ReceiverStatus::Kind::serviceError; }, 3s));
  EXPECT_GT(ticks, 5) << "the event loop ran while bluetoothd did not answer";
  fixture.reset();
  bluez.reset();

  BluezStandIn::Options silent;
  // Here no call at all is answered, whereas the first half left just the registrations hanging.
  // The receiver then never learns of an adapter, hence unavailable and not serviceError.
  silent.answerCalls = false;
  startBluez(silent);
  startReceiver(impatient);
  EXPECT_TRUE(waitForStatus(unavailable, 3s)) << "a bluetoothd that answers nothing offers no adapter";
}

// --- reads ------------------------------------------------------------------

TEST_F(BluezTransportTests, statusRead_servesThePairedWatchOnlyAtOffsetZeroOnAnEncryptedLink) {
  startAll();
  const QString stranger = bluez->addDevice(strangerAddress, QStringLiteral("random"), true);
  bluez->setConnected(stranger, true);
  const QString unbonded = bluez->addDevice(QStringLiteral("D0:01:02:03:04:05"), QStringLiteral("random"), false);
  bluez->setConnected(unbonded, true);

  // 0x07 is ATT's Invalid Offset. The read comes from the paired watch, so the offset alone is the
  // reason for the refusal, and the next line shows that such a read opens no session.
  EXPECT_EQ(bluez->read(watch, statusUuid, 1).att, 0x07);
  EXPECT_FALSE(hub().sessionConnected());
  const auto byStranger = bluez->read(stranger, statusUuid);
  EXPECT_EQ(byStranger.att, 0x0e);
  EXPECT_TRUE(byStranger.value.isEmpty());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingRequired});
  // A status that the test sets by hand. Any request that makes the hub update its status would
  // overwrite it, so finding the marker again below shows that the unbonded device's read was
  // stopped earlier.
  hub().setStatus(ReceiverStatus::Kind::serviceError, QStringLiteral("marker"));
  EXPECT_EQ(bluez->read(unbonded, statusUuid).att, 0x0f) << "bluetoothd asks for encryption first";
  EXPECT_EQ(hub().status(), (ReceiverStatus{ReceiverStatus::Kind::serviceError, "marker"})) << "and nothing reached the hub";

  const auto byWatch = bluez->read(watch, statusUuid);
  EXPECT_EQ(byWatch.att, 0);
  EXPECT_EQ(byWatch.value.size(), 16);
  EXPECT_TRUE(hub().sessionConnected());
  EXPECT_EQ(hub().centralID(), watchCentral);
}

TEST_F(BluezTransportTests, centralIdentity_followsTheIdentityAddressTheBondResolves) {
  startAll();
  // Starts with a random address and is then given the watch's public one, as happens when bonding
  // resolves a private address. The object path stays the one made for the first address, so an
  // identity taken from the path would be wrong here.
  const QString rotating = bluez->addDevice(QStringLiteral("5A:11:22:33:44:55"), QStringLiteral("random"), true);
  bluez->setAddress(rotating, watchAddress, QStringLiteral("public"));
  bluez->setConnected(rotating, true);
  // Subscribed to pairing so that its departure counts as the central leaving, which the removal
  // below depends on.
  bluez->subscribe(rotating, pairingUuid);
  EXPECT_EQ(bluez->read(rotating, statusUuid).att, 0);
  EXPECT_EQ(hub().centralID(), watchCentral);

  // Gone from bluetoothd's list: still the same central that leaves.
  bluez->removeDevice(rotating);
  EXPECT_TRUE(waitForStatus(ReceiverStatus{ReceiverStatus::Kind::watchDisconnected}));
}

// --- command writes ---------------------------------------------------------

TEST_F(BluezTransportTests, commandWrites_reachTheHubOnceEachWithoutAnyReply) {
  startAll();
  openSession();
  // Created after the session was opened, so the WriteValue calls it records are exactly the four
  // sent below.
  monitor = std::make_unique<test::BusMonitor>(bus->address());
  // At a sensitivity of 1.0 the posted movement equals the one sent, so a packet with x = 2 is
  // expected back as Move{2, 0}.
  hub().setPointerSensitivity(1.0);
  const int callsBefore = fixture->commandCalls;
  EXPECT_EQ(bluez->write(watch, commandUuid, packet(MouseCommand::arm)).att, 0);
  for (std::int16_t x = 1; x <= 3; ++x) {
    EXPECT_EQ(bluez->write(watch, commandUuid, packet(MouseCommand::move, x, 0)).att, 0);
  }
  // One arm and three moves make four. These writes ask for no reply and write() returns before
  // the hub has them, so the count has to be waited for.
  ASSERT_TRUE(runEventLoopUntil([&] { return fixture->commandCalls - callsBefore == 4; }, 2s));
  EXPECT_TRUE(hub().armed());
  EXPECT_EQ(fixture->poster->posted(),
            (std::vector<InputAction>{action::Move{1, 0}, action::Move{2, 0}, action::Move{3, 0}}));
  EXPECT_EQ(transport->lowLatencyCentral(), watchCentral);

  const auto writes = [&] {
    std::vector<test::BusMonitor::Message> found;
    for (const auto& message : monitor->messages()) {
      if (message.member == "WriteValue" && message.destination == connection.baseService().toStdString()) {
        found.push_back(message);
      }
    }
    return found;
  };
  // The monitor receives its copies over a connection of its own, so it may lag behind the hub and
  // needs a separate wait.
  ASSERT_TRUE(runEventLoopUntil([&] { return writes().size() == 4; }, 2s));
  for (const auto& write : writes()) {
    EXPECT_TRUE(write.noReplyExpected);
    EXPECT_TRUE(monitor->repliesTo(write).empty()) << "a call that wants no reply gets none";
  }
}

TEST_F(BluezTransportTests, refusedCommandWrites_areAnsweredInvalidLengthWhenAReplyIsWanted) {
  startAll();
  openSession();
  using Mode = BluezStandIn::WriteMode;
  Bytes forged = fixture->packet(MouseCommand::arm);
  // Flips one bit in the last byte. The length stays right, so the refusal comes from the hub's
  // check of the contents and not from a size check.
  forged.back() ^= 1;

  // bluetoothd answers the central itself; the hub still refuses.
  const auto droppedBefore = hub().metrics().dropped;
  // A write without response reports success to the central whatever the hub decides, so the
  // refusal shows up in the dropped counter instead. The same bytes sent with awaitReply below
  // return 0x0d, ATT's Invalid Attribute Value Length.
  EXPECT_EQ(bluez->write(watch, commandUuid, bytes(forged)).att, 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return hub().metrics().dropped == droppedBefore + 1; }, 2s));
  EXPECT_FALSE(transport->lowLatencyCentral().has_value()) << "a rejected batch asks for no latency";

  EXPECT_EQ(bluez->write(watch, commandUuid, bytes(forged), 0, Mode::awaitReply).att, 0x0d);
  const int callsBefore = fixture->commandCalls;
  // One packet serves all three writes. The two that fail are turned away before the hub sees
  // them, so the packet is still fresh when it is finally sent properly and accepted.
  const QByteArray good = packet(MouseCommand::arm);
  EXPECT_EQ(bluez->write(watch, commandUuid, good, 2, Mode::awaitReply).att, 0x0d) << "at an offset";
  EXPECT_EQ(bluez->write(watch, commandUuid, good, 0, Mode::withoutValue).att, 0x0d) << "without a value";
  EXPECT_EQ(fixture->commandCalls, callsBefore) << "neither reached the hub";
  EXPECT_FALSE(transport->lowLatencyCentral().has_value());

  EXPECT_EQ(bluez->write(watch, commandUuid, good, 0, Mode::awaitReply).att, 0);
  EXPECT_EQ(transport->lowLatencyCentral(), watchCentral);
  EXPECT_TRUE(hub().armed());
}

TEST_F(BluezTransportTests, commandsFromTwoCentrals_countOnlyForTheSessionsCentral) {
  startAll();
  armedSession();
  hub().setPointerSensitivity(1.0);
  const QString stranger = bluez->addDevice(strangerAddress, QStringLiteral("random"), true);
  bluez->setConnected(stranger, true);
  using Mode = BluezStandIn::WriteMode;
  // Built once and sent by both devices. If the stranger's attempt were counted against the
  // session, the watch's identical packet would be refused as already used.
  const QByteArray move = packet(MouseCommand::move, 5, 0);
  // Empties the record, so that what is posted from here on comes from the two writes below.
  fixture->poster->calls.clear();
  EXPECT_EQ(bluez->write(stranger, commandUuid, move, 0, Mode::awaitReply).att, 0x0d);
  EXPECT_TRUE(fixture->poster->posted().empty());
  EXPECT_EQ(bluez->write(watch, commandUuid, move, 0, Mode::awaitReply).att, 0) << "the packet was not used up";
  EXPECT_EQ(fixture->poster->posted(), (std::vector<InputAction>{action::Move{5, 0}}));
  EXPECT_EQ(transport->lowLatencyCentral(), watchCentral);
}

// --- pairing ----------------------------------------------------------------

TEST_F(BluezTransportTests, pairingExchange_overWritesAndNotifications) {
  startAll();
  hub().startPairing();
  // Read after startPairing(), which issues the code. The watch side needs it to answer the
  // challenge, just as a person would type it in.
  const std::string code = hub().pairingCode().toStdString();
  const ReceiverStatus issued = hub().status();
  test::PairingWatch watchSide;

  // Replies travel as notifications, so a central that has not subscribed could not receive the
  // challenge. Its write is refused with 0x0e, ATT's Unlikely Error, and the hub's status stays as
  // it was when the code was issued.
  EXPECT_EQ(bluez->write(watch, pairingUuid, encoded(watchSide.begin())).att, 0x0e) << "not subscribed yet";
  EXPECT_EQ(hub().status(), issued);
  EXPECT_TRUE(bluez->notifications().empty());

  bluez->subscribe(watch, pairingUuid);
  EXPECT_EQ(bluez->write(watch, pairingUuid, encoded(watchSide.begin())).att, 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return bluez->notifications().size() == 1; }, 2s));
  const auto challenge = PairingMessage::decode(Bytes(bluez->notifications()[0].value.begin(),
                                                      bluez->notifications()[0].value.end()));
  ASSERT_TRUE(challenge.has_value());
  EXPECT_EQ(challenge->type, PairingMessageType::challenge);
  EXPECT_EQ(bluez->notifications()[0].device, watch);

  // The answer combines the code shown by the hub with the challenge that came as the first
  // notification. The second notification, complete, ends the exchange.
  EXPECT_EQ(bluez->write(watch, pairingUuid, encoded(watchSide.respond(code, *challenge))).att, 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return bluez->notifications().size() == 2; }, 2s));
  EXPECT_EQ(PairingMessage::decode(Bytes(bluez->notifications()[1].value.begin(), bluez->notifications()[1].value.end()))
                ->type,
            PairingMessageType::complete);
  EXPECT_EQ(hub().pairedCentralID(), watchCentral);
}

TEST_F(BluezTransportTests, refusedPairingWrites_getUnlikelyErrorAndNoNotification) {
  startAll();
  hub().startPairing();
  bluez->subscribe(watch, pairingUuid);
  const ReceiverStatus issued = hub().status();
  const QByteArray begin = encoded(test::PairingWatch{}.begin());
  // A long write arrives as its prepared pieces, each with its offset.
  EXPECT_EQ(bluez->write(watch, pairingUuid, begin.left(18)).att, 0x0e);
  EXPECT_EQ(bluez->write(watch, pairingUuid, begin.mid(18), 18).att, 0x0e);
  // Well formed, but in the wrong direction: a challenge is what the receiver sends, so it is
  // refused when a central writes one.
  EXPECT_EQ(bluez->write(watch, pairingUuid, encoded({PairingMessageType::challenge, 9, Bytes(16, 1)})).att, 0x0e);
  EXPECT_EQ(bluez->write(watch, pairingUuid, begin, 0, BluezStandIn::WriteMode::withoutValue).att, 0x0e);
  // There is no event to wait for when nothing should happen. The loop runs for a short while
  // instead, to let a notification sent by mistake arrive before the check.
  runEventLoopFor(50ms);
  EXPECT_TRUE(bluez->notifications().empty());
  EXPECT_EQ(hub().status(), issued) << "the hub saw none of them";
}

TEST_F(BluezTransportTests, pairingReply_reachesEverySubscriberAsBluezNotifies) {
  startAll();
  const QString stranger = bluez->addDevice(strangerAddress, QStringLiteral("random"), true);
  bluez->setConnected(stranger, true);
  bluez->subscribe(stranger, pairingUuid);
  bluez->subscribe(watch, pairingUuid);
  hub().startPairing();
  EXPECT_EQ(bluez->write(watch, pairingUuid, encoded(test::PairingWatch{}.begin())).att, 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return bluez->notifications().size() == 2; }, 2s));
  // A set, because the order of the two notifications is not fixed. If both had gone to the same
  // device, it would hold one entry and the comparison would fail.
  std::set<QString> receivers;
  for (const auto& note : bluez->notifications()) receivers.insert(note.device);
  EXPECT_EQ(receivers, (std::set<QString>{watch, stranger}));
}

// --- unsubscription ---------------------------------------------------------

TEST_F(BluezTransportTests, unsubscribingFromStatusOrPairing_onlyPairingEndsTheSession) {
  startAll();
  bluez->subscribe(watch, statusUuid);
  bluez->subscribe(watch, pairingUuid);
  armedSession();
  bluez->unsubscribe(watch, statusUuid);
  // Gives an unwanted disconnect the time to reach the hub; without it the checks below would pass
  // before the unsubscription had any effect.
  runEventLoopFor(50ms);
  EXPECT_TRUE(hub().sessionConnected());
  // The accepted arm command in armedSession() set the low-latency central. It lasts as long as
  // the session, so it remains here and is gone after the pairing unsubscription below.
  EXPECT_TRUE(transport->lowLatencyCentral().has_value());

  bluez->unsubscribe(watch, pairingUuid);
  ASSERT_TRUE(waitForStatus(ReceiverStatus{ReceiverStatus::Kind::watchDisconnected}));
  EXPECT_FALSE(hub().sessionConnected());
  EXPECT_FALSE(transport->lowLatencyCentral().has_value());
}

TEST_F(BluezTransportTests, disconnection_unsubscribesThatCentralOnly) {
  startAll();
  const QString stranger = bluez->addDevice(strangerAddress, QStringLiteral("random"), true);
  bluez->setConnected(stranger, true);
  bluez->subscribe(stranger, pairingUuid);
  bluez->subscribe(watch, pairingUuid);
  armedSession();

  // The stranger is subscribed to pairing as well, so its disconnection takes the same path as the
  // watch's. What must save the session is the comparison with the central that owns it.
  bluez->setConnected(stranger, false);
  runEventLoopFor(50ms);
  EXPECT_TRUE(hub().sessionConnected()) << "the stranger owned no session";

  bluez->setConnected(watch, false);  // bonded: bluetoothd keeps its subscription, sends no StopNotify
  ASSERT_TRUE(waitForStatus(ReceiverStatus{ReceiverStatus::Kind::watchDisconnected}));
  EXPECT_FALSE(hub().armed());
}

// --- bonding ----------------------------------------------------------------

TEST_F(BluezTransportTests, withoutASystemAgent_ourAgentBondsLeDevicesAndSaysSo) {
  startAll();
  // Added as not bonded, since bonding is what this test is about.
  const QString newcomer = bluez->addDevice(QStringLiteral("6B:01:02:03:04:05"), QStringLiteral("random"), false);
  bluez->setConnected(newcomer, true);
  hub().startPairing();  // bonds only while a code is shown
  EXPECT_EQ(bluez->pairIncoming(newcomer), BluezStandIn::Bonding::accepted);
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::linkPairedByOwnAgent});
}

TEST_F(BluezTransportTests, ourAgent_bondsOneDeviceOnlyWhileAPairingCodeIsShown) {
  startAll();
  using Bonding = BluezStandIn::Bonding;
  const QString first = bluez->addDevice(QStringLiteral("6B:01:02:03:04:05"), QStringLiteral("random"), false);
  const QString second = bluez->addDevice(QStringLiteral("6B:0A:0B:0C:0D:0E"), QStringLiteral("random"), false);
  bluez->setConnected(first, true);
  bluez->setConnected(second, true);
  const ReceiverStatus bonded{ReceiverStatus::Kind::linkPairedByOwnAgent};
  // Shown when a bond is refused while no code is up. While a code is shown, a refusal leaves the
  // status alone, which is why the second device's rejection below still finds bonded.
  const ReceiverStatus noCode{ReceiverStatus::Kind::linkPairingRefused};

  EXPECT_EQ(bluez->pairIncoming(first), Bonding::rejected) << "no code shown";
  EXPECT_EQ(hub().status(), noCode);

  hub().startPairing();
  EXPECT_EQ(bluez->pairIncoming(first), Bonding::accepted) << "the first device while the code is shown";
  EXPECT_EQ(hub().status(), bonded);
  EXPECT_EQ(bluez->pairIncoming(second), Bonding::rejected) << "a second device for the same code";
  EXPECT_EQ(hub().status(), bonded) << "a refused stranger leaves the screen as it was while a code is shown";
  EXPECT_EQ(bluez->pairIncoming(first), Bonding::accepted) << "the first device again";

  // A new code frees the one place for a device. The second device now takes it, and the first,
  // accepted under the old code, is turned away.
  hub().startPairing();  // a new code
  EXPECT_EQ(bluez->pairIncoming(second), Bonding::accepted);
  EXPECT_EQ(bluez->pairIncoming(first), Bonding::rejected);

  // The code goes once the watch has paired.
  bluez->subscribe(watch, pairingUuid);
  const std::string code = hub().pairingCode().toStdString();
  test::PairingWatch watchSide;
  ASSERT_EQ(bluez->write(watch, pairingUuid, encoded(watchSide.begin())).att, 0);
  ASSERT_TRUE(runEventLoopUntil([&] { return bluez->notifications().size() == 1; }, 2s));
  const auto challenge =
      PairingMessage::decode(Bytes(bluez->notifications()[0].value.begin(), bluez->notifications()[0].value.end()));
  ASSERT_TRUE(challenge.has_value());
  ASSERT_EQ(bluez->write(watch, pairingUuid, encoded(watchSide.respond(code, *challenge))).att, 0);
  // Once the exchange is complete the hub drops the code, and with it the agent's permission to
  // bond: even the second device, accepted under this very code, is refused afterwards.
  ASSERT_TRUE(runEventLoopUntil([&] { return hub().pairingCode().isEmpty(); }, 2s));
  EXPECT_EQ(bluez->pairIncoming(second), Bonding::rejected) << "the code is gone";
  EXPECT_EQ(hub().status(), noCode);
}

// A desktop's agent, on a connection of its own.
class DesktopAgent final : public QDBusVirtualObject {
 public:
  // Answers every call with an empty reply, which for RequestAuthorization means consent, and
  // counts just those requests. Returning true tells QtDBus that the message was handled, so it
  // sends no error reply of its own.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("RequestAuthorization")) ++requests;
    connection.send(message.createReply());
    return true;
  }
  QString introspect(const QString&) const override { return {}; }
  int requests = 0;
};

TEST_F(BluezTransportTests, withASystemAgent_itKeepsTheBondingPrompts) {
  // The receiver is not started yet: the desktop's agent has to be registered first to become the
  // default.
  startBluez();
  const QString desktopName = QStringLiteral("desktop-agent");
  {
    // Lives in an inner block so that this handle and the agent are gone before the connection is
    // closed by name after it.
    QDBusConnection desktop = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), desktopName);
    DesktopAgent agent;
    ASSERT_TRUE(desktop.registerVirtualObject(QStringLiteral("/desktop/agent"), &agent));
    QDBusMessage registration = QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), QStringLiteral("/org/bluez"), QStringLiteral("org.bluez.AgentManager1"),
        QStringLiteral("RegisterAgent"));
    registration << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/desktop/agent")))
                 << QStringLiteral("KeyboardDisplay");
    // Asynchronous with the event loop running, so that the main thread stays free while the reply
    // is on its way.
    QDBusPendingCallWatcher registered(desktop.asyncCall(registration));
    ASSERT_TRUE(runEventLoopUntil([&] { return registered.isFinished(); }, 2s));
    ASSERT_FALSE(registered.isError());

    startReceiver();
    ASSERT_TRUE(waitForStatus(waiting));
    EXPECT_EQ(bluez->defaultAgentOwner(), desktop.baseService());
    const QString newcomer = bluez->addDevice(QStringLiteral("6B:01:02:03:04:05"), QStringLiteral("random"), false);
    bluez->setConnected(newcomer, true);
    EXPECT_EQ(bluez->pairIncoming(newcomer), BluezStandIn::Bonding::accepted);
    // Together with the unchanged status on the next line this shows who decided: the desktop's
    // agent was asked once, and the hub never reported linkPairedByOwnAgent.
    EXPECT_EQ(agent.requests, 1);
    EXPECT_EQ(hub().status(), waiting);
    // Taken off the connection while the agent still exists, as it is a local object that ends
    // with this block.
    desktop.unregisterObject(QStringLiteral("/desktop/agent"));
  }
  // Closing the connection makes its unique name vanish from the bus, which is how bluetoothd
  // learns that the agent has gone.
  QDBusConnection::disconnectFromBus(desktopName);
  // With the desktop's agent gone, ours takes over.
  ASSERT_TRUE(runEventLoopUntil([&] { return bluez->defaultAgentOwner() == connection.baseService(); }, 2s));
}

// --- whatever bluetoothd or a central sends ----------------------------------

TEST_F(BluezTransportTests, malformedOrStrayCalls_areEachAnsweredOnceAndReachNoHub) {
  startAll();
  openSession();
  // Created after the session is open, so the recorded calls are the cases below and nothing from
  // the setup. The count at the end depends on this.
  monitor = std::make_unique<test::BusMonitor>(bus->address());
  const QString command = characteristicPath(commandUuid);
  const QString status = characteristicPath(statusUuid);
  // The stale case swaps the last character of this path for a 0: a root ending in 1 gives a path
  // ending in 0/service0/char0. It names a publication other than the current one.
  const QString root = bluez->application()->path;
  const QString characteristic = QStringLiteral("org.bluez.GattCharacteristic1");
  const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
  // The same address as the watch but under hci1. It must not be taken for the paired watch just
  // because the last part of the path matches.
  const QString otherAdapterDevice = QStringLiteral("/org/bluez/hci1/dev_F0_99_B6_12_34_56");
  const QString unlikely = QStringLiteral("org.freedesktop.DBus.Error.Failed");
  // Each row is sent as bluetoothd would send it, and an empty error name means that a normal
  // reply is expected. Requests that are malformed or go to the wrong object must end in the
  // transport. The write of 600 bytes is the exception: it has a device and no offset, so it is
  // passed on and the hub itself refuses the length.
  const std::vector<ObjectCall> cases = {
      {"read without options", status, characteristic, "ReadValue", {}, unlikely},
      {"read without a device", status, characteristic, "ReadValue", {QVariantMap{{"link", "LE"}}}, unlikely},
      {"read with the device as a string", status, characteristic, "ReadValue", {QVariantMap{{"device", watch}}}, unlikely},
      {"read with a 32-bit offset", status, characteristic, "ReadValue", {options(watch, QVariant(1u))}, unlikely},
      {"read from another adapter's device", status, characteristic, "ReadValue", {options(otherAdapterDevice)}, unlikely},
      {"write of a value only", command, characteristic, "WriteValue", {QByteArray(24, 1)}, unlikely},
      {"write with two values", command, characteristic, "WriteValue", {QByteArray(1, 1), QByteArray(1, 2)}, unlikely},
      {"write of 600 bytes", command, characteristic, "WriteValue", {QByteArray(600, 7), options(watch)},
       "org.bluez.Error.InvalidValueLength"},
      {"write to the status", status, characteristic, "WriteValue", {QByteArray(24, 1), options(watch)},
       "org.bluez.Error.InvalidValueLength"},
      {"read of the command", command, characteristic, "ReadValue", {options(watch)}, unlikely},
      {"notify on the command", command, characteristic, "StartNotify", {}, "org.bluez.Error.NotSupported"},
      {"acquired writes", command, characteristic, "AcquireWrite", {options(watch)}, "org.bluez.Error.NotSupported"},
      {"a property set", command, properties, "Set", {characteristic, "UUID", QVariant::fromValue(QDBusVariant(1))},
       "org.freedesktop.DBus.Error.PropertyReadOnly"},
      {"an unknown property", command, properties, "Get", {characteristic, "Nothing"}, "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an unknown method", command, characteristic, "Explode", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
      {"a stale publication", root.left(root.size() - 1) + "0/service0/char0", characteristic, "WriteValue",
       {QByteArray(24, 1), options(watch)}, unlikely},
      {"a characteristic never published", "/dev/tavrin/receiver/nothing", characteristic, "ReadValue",
       {options(watch)}, unlikely},
      {"an unknown object", "/dev/tavrin/receiver/nothing", properties, "GetAll", {characteristic},
       "org.freedesktop.DBus.Error.UnknownObject"},
      {"the object list", root, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {}, {}},
      {"the flags", command, properties, "Get", {characteristic, "Flags"}, {}},
  };
  hub().setStatus(ReceiverStatus::Kind::serviceError, QStringLiteral("marker"));
  const int callsBefore = fixture->commandCalls;
  for (const ObjectCall& c : cases) {
    const QDBusMessage reply = bluez->callApplication(c.path, c.interface, c.method, c.arguments);
    if (c.errorName.isEmpty()) {
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.name << ": " << reply.errorMessage().toStdString();
    } else {
      EXPECT_EQ(reply.errorName(), c.errorName) << c.name;
    }
  }
  EXPECT_EQ(fixture->commandCalls - callsBefore, 1) << "only the 600 bytes reached the hub (which refused them)";
  EXPECT_EQ(hub().status(), (ReceiverStatus{ReceiverStatus::Kind::serviceError, "marker"}));

  // As many calls as rows, so each case is seen on the bus exactly once before the replies are
  // matched to the calls.
  ASSERT_TRUE(runEventLoopUntil([&] { return callsToReceiver().size() == cases.size(); }, 2s));
  expectAnsweredOnce(callsToReceiver());
}

TEST_F(BluezTransportTests, callsFromAnyoneButBluetoothd_areDeniedAndReachNothing) {
  startAll();
  // Subscribed so that a StopNotify that got through would end the session, which the checks after
  // the calls would notice.
  bluez->subscribe(watch, pairingUuid);
  armedSession();
  const QString intruderName = QStringLiteral("intruder");
  // A second client with its own unique name on the same bus. It can reach the receiver's objects
  // directly, so the receiver has to tell callers apart by their sender.
  QDBusConnection intruder = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), intruderName);
  ASSERT_TRUE(intruder.isConnected());
  const QString receiverName = connection.baseService();
  const auto callAsIntruder = [&](const QString& path, const QString& interface, const QString& method,
                                  const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(receiverName, path, interface, method);
    call.setArguments(arguments);
    // The call gives up after 2 s and the wait after 3 s, so even an unanswered call finishes with
    // an error before the wait ends, and the reply can be read.
    QDBusPendingCallWatcher pending(intruder.asyncCall(call, 2000));
    runEventLoopUntil([&] { return pending.isFinished(); }, 3s);
    return pending.reply();
  };
  const QString characteristic = QStringLiteral("org.bluez.GattCharacteristic1");
  const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
  const QString agent = QStringLiteral("/dev/tavrin/receiver/agent");
  const QString advertisement = bluez->advertisement()->path;
  const QString newcomer = bluez->addDevice(QStringLiteral("6B:01:02:03:04:05"), QStringLiteral("random"), false);
  const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
  // Covers the objects that the receiver exports: characteristics, object list, advertisement and
  // agent, and also a path that does not exist. That last one is denied like the rest and not
  // reported as unknown, so the sender is checked before the path is looked up.
  const std::vector<ObjectCall> cases = {
      {"a status read (a new session)", characteristicPath(statusUuid), characteristic, "ReadValue", {options(watch)},
       denied},
      {"a command write", characteristicPath(commandUuid), characteristic, "WriteValue",
       {packet(MouseCommand::move, 5, 0), options(watch)}, denied},
      {"a pairing write", characteristicPath(pairingUuid), characteristic, "WriteValue",
       {encoded(test::PairingWatch{}.begin()), options(watch)}, denied},
      {"an unsubscription (a disconnect)", characteristicPath(pairingUuid), characteristic, "StopNotify", {}, denied},
      {"a subscription", characteristicPath(statusUuid), characteristic, "StartNotify", {}, denied},
      {"a characteristic's properties", characteristicPath(commandUuid), properties, "GetAll", {characteristic},
       denied},
      {"the object list", bluez->application()->path, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {},
       denied},
      {"the advertisement's release", advertisement, "org.bluez.LEAdvertisement1", "Release", {}, denied},
      {"the advertisement's properties", advertisement, properties, "GetAll", {"org.bluez.LEAdvertisement1"}, denied},
      {"a bond through our agent", agent, "org.bluez.Agent1", "RequestAuthorization",
       {QVariant::fromValue(QDBusObjectPath(newcomer))}, denied},
      {"our agent's release", agent, "org.bluez.Agent1", "Release", {}, denied},
      {"an unknown object", "/dev/tavrin/receiver/nothing", properties, "GetAll", {characteristic}, denied},
  };
  hub().setPointerSensitivity(1.0);
  hub().setStatus(ReceiverStatus::Kind::serviceError, QStringLiteral("marker"));
  const int callsBefore = fixture->commandCalls;
  fixture->poster->calls.clear();
  // A command write as bluetoothd sends it, wanting no reply; the calls
  // below are answered only after it was handled.
  QDBusMessage oneWay = QDBusMessage::createMethodCall(receiverName, characteristicPath(commandUuid), characteristic,
                                                       QStringLiteral("WriteValue"));
  // Moves by 7, unlike the 5 in the table and the 3 sent by bluetoothd later, so a posted action
  // would tell which call got through.
  oneWay << packet(MouseCommand::move, 7, 0) << options(watch);
  intruder.send(oneWay);
  for (const ObjectCall& c : cases) {
    EXPECT_EQ(callAsIntruder(c.path, c.interface, c.method, c.arguments).errorName(), c.errorName) << c.name;
  }

  EXPECT_EQ(fixture->commandCalls, callsBefore) << "no request reached the hub";
  EXPECT_TRUE(fixture->poster->posted().empty());
  EXPECT_EQ(hub().status(), (ReceiverStatus{ReceiverStatus::Kind::serviceError, "marker"}));
  EXPECT_TRUE(hub().sessionConnected());
  EXPECT_TRUE(hub().armed());
  EXPECT_TRUE(bluez->notifications().empty());
  // bluetoothd itself is still served, the advertisement included.
  EXPECT_EQ(bluez->callApplication(advertisement, properties, "GetAll", {"org.bluez.LEAdvertisement1"}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(bluez->write(watch, commandUuid, packet(MouseCommand::move, 3, 0), 0, BluezStandIn::WriteMode::awaitReply).att,
            0);
  // Exactly one action, from bluetoothd's own write. Its acceptance also shows that the session
  // and its arming survived all the denied calls.
  EXPECT_EQ(fixture->poster->posted(), (std::vector<InputAction>{action::Move{3, 0}}));
  // Lets go of the handle first, since a connection stays open as long as a QDBusConnection refers
  // to it.
  intruder = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(intruderName);
}

TEST_F(BluezTransportTests, floodOfAnyWrites_isAnsweredExactlyOnceAndLeavesTheReceiverWorking) {
  startAll();
  armedSession();
  bluez->subscribe(watch, pairingUuid);
  monitor = std::make_unique<test::BusMonitor>(bus->address());
  // The command path must stay first: the loop below picks out command writes by comparing with
  // targets[0].
  const std::vector<QString> targets = {characteristicPath(commandUuid), characteristicPath(statusUuid),
                                        characteristicPath(pairingUuid)};
  // A fixed seed gives the same sequence of calls in every run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  std::vector<std::unique_ptr<QDBusPendingCallWatcher>> pending;
  int sentWithoutReply = 0;
  for (int i = 0; i < 1500; ++i) {
    const QString& path = targets[rng() % targets.size()];
    // Lengths run from 0 to 599, so empty values occur as well as ones far too long for a command.
    QByteArray value(static_cast<qsizetype>(rng() % 600), '\0');
    for (auto& byte : value) byte = static_cast<char>(rng());
    const bool offset = rng() % 8 == 0;
    const bool read = rng() % 5 == 0;
    QDBusMessage call = QDBusMessage::createMethodCall(bluez->application()->owner, path,
                                                       QStringLiteral("org.bluez.GattCharacteristic1"),
                                                       read ? QStringLiteral("ReadValue") : QStringLiteral("WriteValue"));
    if (!read) call << value;
    // About one call in eight carries an offset from 0 to 599, sent as a ushort and therefore of
    // the right type; the others have no offset key.
    call << options(watch, offset ? std::optional<QVariant>(QVariant::fromValue<ushort>(rng() % 600)) : std::nullopt);
    // About half of the command writes go out without wanting a reply, the others wait for one.
    // Each round adds either to pending or to sentWithoutReply, so together they come to 1500.
    if (!read && path == targets[0] && rng() % 2 == 0) {
      bluez->connection().send(call);  // as bluetoothd sends command writes
      ++sentWithoutReply;
    } else {
      pending.push_back(std::make_unique<QDBusPendingCallWatcher>(bluez->connection().asyncCall(call, 5000)));
    }
  }
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return std::all_of(pending.begin(), pending.end(), [](const auto& p) { return p->isFinished(); }); }, 20s));
  for (const auto& p : pending) {
    const QDBusMessage reply = p->reply();
    // Other errors are expected, as most of these requests are nonsense. NoReply is the exception:
    // it is what the caller gets when a call runs into its timeout unanswered.
    EXPECT_NE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
  }

  // The calls without a reply leave no trace in pending, so their arrival is confirmed through the
  // monitor before the replies are counted.
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return callsToReceiver().size() == pending.size() + static_cast<std::size_t>(sentWithoutReply); }, 5s));
  expectAnsweredOnce(callsToReceiver());

  // Still the same receiver: a new session and a command work.
  bluez->setConnected(watch, true);
  // Well-formed status reads in the flood open sessions of their own, so the one joined at the
  // start can no longer be relied on and a fresh one is needed before arming.
  openSession();
  EXPECT_EQ(bluez->write(watch, commandUuid, packet(MouseCommand::arm), 0, BluezStandIn::WriteMode::awaitReply).att, 0);
  EXPECT_TRUE(hub().armed());
  EXPECT_EQ(offMainThread, 0);
}

}  // namespace
}  // namespace tavrin
