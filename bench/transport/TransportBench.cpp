// A command write through the whole transport: bluetoothd's stand-in calls
// WriteValue on the receiver's command characteristic over a private
// dbus-daemon; the receiver (BlueZ layer, transport, a hub with an armed
// session) answers. The receiver runs on the main thread, as in the
// program, with the windows when asked; the stand-ins and the benchmarks
// run on a thread of their own, and each central call blocks for its reply.
//
// - CommandWriteRoundTrip: WriteValue with a reply wanted, 24-byte sealed
//   moves, one at a time: time from the call to its reply (p50, p99).
// - CommandWriteOneWay: WriteValue sent as bluetoothd sends it for a
//   write-without-response characteristic (no reply wanted), in bursts of
//   1000 closed by one call that does want a reply; time per write.
// - CommandWriteToScreen/windows:0|1 (with DISPLAY set: the hub then drives
//   the real poster on X11): a 24-byte move written as bluetoothd writes it,
//   until the X server reports the pointer motion to another client (p50,
//   p99) - the whole receive path - beside, in the same run and alternately,
//   the same write to the floor (the least GATT server: libdbus, one thread,
//   one XTest motion per write; FloorGattServer.h) registered with a
//   stand-in of its own on a bus of its own, and a bare XTest motion. Writes
//   come at a watch's pace (120 a second). windows:1 has the setup window
//   open (at 200 %, QT_SCALE_FACTOR) and the status panel showing, counting
//   every command. busy:N keeps N cores busy meanwhile (BusyCores.h);
//   run-all.sh pins the whole run to two cores, as CI has. As in the
//   program, the command thread and the poster's thread ask RealtimeKit
//   for real time (on run-all.sh's private system bus; the label says what
//   was granted). hub_p50/p99: ours up to the main thread's count of the
//   command, which now comes after the post, off the command's path.
#include "BusyCores.h"
#include "platform/bluez/BluezCentralIdentity.h"
#include "platform/bluez/BluezStandIn.h"
#include "app/BluezTransport.h"
#include "platform/bluez/PrivateSystemBus.h"
#include "input/ControlClock.h"
#include "protocol/MouseWire.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/XMotionProbe.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "platform/x11/X11PointerPlatform.h"
#include "receiver/ArmedHub.h"
#include "support/HubFixture.h"
#include "support/EventLoop.h"
#include "support/TemporaryDirectory.h"
#include "transport/FloorGattServer.h"
#include "ui/LicenceNotices.h"
#include "ui/LicencesModel.h"
#include "ui/SettingsModel.h"
#include "ui/SetupFlow.h"
#include "ui/ViewLoader.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ratio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const QString adapterAddress = QStringLiteral("00:1A:7D:DA:71:13");
const QString watchAddress = QStringLiteral("F0:99:B6:12:34:56");

using bench::QueueingPoster;

// The receiver side, built, used and destroyed on the main thread; its
// threads raised as the program raises them.
struct Receiver {
  Receiver(const QString& busAddress, std::unique_ptr<MouseEventPosting> poster, std::optional<pid_t> posterThread)
      : connection(QDBusConnection::connectToBus(busAddress, QStringLiteral("bench-receiver"))),
        scheduler(QDBusConnection::systemBus()),
        fixture({.poster = std::move(poster),
                 .bluetooth =
                     [this](MouseReceiver& receiver) {
                       BluezPeripheralManager::Options options;
                       options.commandThreadRunning = [this](qint64 id) {
                         scheduler.raise(static_cast<pid_t>(id), [this](const ThreadScheduling& granted) {
                           commandScheduling += (commandScheduling.empty() ? "" : ", ") + granted.describe();
                         });
                       };
                       return makeBluezTransport(receiver, connection, options);
                     },
                 // The transport stamps commands with the real clock; the silence check must read the same.
                 .clock = controlNow,
                 .pairedCentral = bluezCentralIdentifier(adapterAddress, watchAddress)}) {
    if (posterThread) {
      scheduler.raise(*posterThread,
                      [this](const ThreadScheduling& granted) { posterScheduling = granted.describe(); });
    }
    fixture.hub().start();
    // When the main thread has counted a command.
    QObject::connect(&fixture.hub(), &MouseReceiver::eventCountChanged,
                     [this] { counted.store(bench::nanosecondsNow()); });
  }

  QDBusConnection connection;
  RealtimeKitScheduler scheduler;
  test::HubFixture fixture;
  std::atomic<std::int64_t> counted{0};
  std::string commandScheduling;  // QtDBus's reading thread's and the command thread's, as granted
  std::string posterScheduling = "unknown";
};

// The setup window and the status panel over the receiver's hub, as the
// program shows them; shown until destroyed.
struct Windows {
  explicit Windows(Receiver& receiver)
      : flow(receiver.fixture.hub(), receiver.fixture.defaults),
        settings(receiver.fixture.hub(), QStringLiteral("bench"), [] { return QString(); },
                 DiagnosticsExporter([](const QString&) { return QString(); })),
        licences(QString::fromLatin1(LicenceNotices::resourcePath)) {
    prepareViews(engine);
    MouseReceiver* hub = &receiver.fixture.hub();
    setup.reset(createWindow(engine, QStringLiteral("SetupWindow.qml"),
                             {{"receiver", QVariant::fromValue<QObject*>(hub)},
                              {"flow", QVariant::fromValue<QObject*>(&flow)},
                              {"settings", QVariant::fromValue<QObject*>(&settings)},
                              {"licences", QVariant::fromValue<QObject*>(&licences)}}));
    panel.reset(createWindow(engine, QStringLiteral("StatusPanelWindow.qml"),
                             {{"receiver", QVariant::fromValue<QObject*>(hub)},
                              {"flow", QVariant::fromValue<QObject*>(&flow)},
                              {"shell", QVariant::fromValue<QObject*>(&shell)},
                              {"byTray", false}}));
    if (!setup || !panel) return;
    QMetaObject::invokeMethod(setup.get(), "present");
    panel->show();
    shown = test::runEventLoopUntil([&] { return setup->isExposed() && panel->isExposed(); }, 10s);
  }

  QQmlEngine engine;
  SetupFlow flow;
  SettingsModel settings;
  LicencesModel licences;
  QObject shell;
  std::unique_ptr<QQuickWindow> setup;
  std::unique_ptr<QQuickWindow> panel;
  bool shown = false;
};

// Runs `work` on the main thread and waits for it, running this thread's
// event loop meanwhile: the stand-ins live here and the receiver calls them.
template <class Work>
void onMainThread(Work work) {
  std::atomic<bool> done{false};
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        work();
        done = true;
      },
      Qt::QueuedConnection);
  // No bound: `work` refers to this frame until it has run.
  while (!test::runEventLoopUntil([&] { return done.load(); }, 1s)) {
  }
}

class Rig {
 public:
  // With an X display the hub drives the real poster; else one that only
  // queues the actions.
  Rig() : bus_(directory_.path() / "bus"), bluez_(bus_.address()) {
    watch_ = bluez_.addDevice(watchAddress, QStringLiteral("public"), true);
    bluez_.setConnected(watch_, true);
    onMainThread([this] {
      std::unique_ptr<MouseEventPosting> poster = std::make_unique<QueueingPoster>();
      std::optional<pid_t> posterThread;
      if (!bench::displayName().empty()) {
        auto x11 = std::make_unique<CoreGraphicsMouseEventPoster>(
            [] { return std::make_unique<X11PointerPlatform>(bench::displayName()); });
        posterThread = x11->threadId();
        poster = std::move(x11);
        drivesX_ = true;
      }
      receiver_ = std::make_unique<Receiver>(QString::fromStdString(bus_.address()), std::move(poster), posterThread);
    });
    ready_ = test::runEventLoopUntil([&] { return bluez_.application() && bluez_.advertisement(); }, 10s);
    if (!bench::displayName().empty()) {
      floor_ = std::make_unique<bench::FloorGattServer>(floorBus_.address(), bench::displayName());
      test::runEventLoopUntil([&] { return floor_->failed() || (floor_->registered() && floorBluez_.application()); },
                              10s);
    }
    if (ready_) {
      for (const auto& characteristic : bluez_.application()->characteristics) {
        const QUuid uuid = QUuid::fromString(characteristic.uuid);
        if (uuid == QUuid::fromString(QLatin1String(MouseWire::command.data()))) commandPath_ = characteristic.path;
        if (uuid == QUuid::fromString(QLatin1String(MouseWire::status.data()))) statusPath_ = characteristic.path;
      }
    }
  }

  ~Rig() {
    onMainThread([this] {
      windows_.reset();
      receiver_.reset();
      QDBusConnection::disconnectFromBus(QStringLiteral("bench-receiver"));
    });
  }

  // The setup window and the status panel shown, or closed; false when
  // they could not be shown.
  bool showWindows(bool show) {
    bool shown = !show;
    onMainThread([&] {
      windows_.reset();
      if (show && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        windows_ = std::make_unique<Windows>(*receiver_);
        shown = windows_->shown;
      }
    });
    return shown;
  }

  bool ready() const { return ready_; }
  bool drivesX() const { return drivesX_; }
  // What RealtimeKit granted the command thread and the poster's.
  std::string scheduling() {
    std::string text;
    onMainThread([&] { text = receiver_->commandScheduling + "; poster: " + receiver_->posterScheduling; });
    return text;
  }
  // When the hub last counted a command (bench::nanosecondsNow()).
  std::int64_t counted() const { return receiver_->counted.load(); }
  bool floorReady() const { return floor_ && floor_->registered() && floorBluez_.application(); }

  // The same write as write() makes, to the floor's command characteristic.
  QDBusMessage floorWrite(const Bytes& packet) const {
    const auto& application = *floorBluez_.application();
    QString path;
    for (const auto& characteristic : application.characteristics) {
      if (QUuid::fromString(characteristic.uuid) == QUuid::fromString(QLatin1String(MouseWire::command.data()))) {
        path = characteristic.path;
      }
    }
    QDBusMessage message = QDBusMessage::createMethodCall(application.owner, path,
                                                          QStringLiteral("org.bluez.GattCharacteristic1"),
                                                          QStringLiteral("WriteValue"));
    message << QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size()))
            << options(0);
    return message;
  }
  void sendToFloor(const QDBusMessage& message) { floorBluez_.connection().send(message); }

  // A new armed session; false if the receiver refused it.
  bool armedSession() {
    const auto read = bluez_.read(watch_, QLatin1String(MouseWire::status.data()));
    if (read.att != 0) return false;
    watchSide_.emplace(test::storedCredential(), Bytes(read.value.begin(), read.value.end()));
    counter_ = 0;
    return call(write(packet(MouseCommand::arm, std::nullopt))).type() == QDBusMessage::ReplyMessage;
  }

  // A WriteValue of one sealed 24-byte move, as bluetoothd would send it.
  QDBusMessage write(const Bytes& packet) const {
    QDBusMessage message = QDBusMessage::createMethodCall(bluez_.application()->owner, commandPath_,
                                                          QStringLiteral("org.bluez.GattCharacteristic1"),
                                                          QStringLiteral("WriteValue"));
    message << QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size()))
            << options(0);
    return message;
  }

  Bytes packet(MouseCommand command, std::optional<std::uint32_t> timestamp, std::int8_t dx = 2, std::int8_t dy = -1) {
    return *watchSide_->seal(MousePacket{command, watchSide_->sessionID(), ++counter_, dx, dy, timestamp});
  }

  void send(const QDBusMessage& message) { bluez_.connection().send(message); }
  QDBusMessage call(const QDBusMessage& message) { return bluez_.connection().call(message, QDBus::Block, 5000); }

  // A read at offset 1: answered at once, and only after every call sent
  // before it, since one connection's calls are handled in order.
  bool ping() {
    QDBusMessage message = QDBusMessage::createMethodCall(bluez_.application()->owner, statusPath_,
                                                          QStringLiteral("org.bluez.GattCharacteristic1"),
                                                          QStringLiteral("ReadValue"));
    message << options(1);
    return bluez_.connection().call(message, QDBus::Block, 5000).errorName() ==
           QLatin1String("org.bluez.Error.InvalidOffset");
  }

 private:
  QVariantMap options(std::uint16_t offset) const {
    QVariantMap result{{QStringLiteral("device"), QVariant::fromValue(QDBusObjectPath(watch_))},
                       {QStringLiteral("link"), QStringLiteral("LE")},
                       {QStringLiteral("mtu"), QVariant::fromValue<ushort>(517)}};
    if (offset != 0) result.insert(QStringLiteral("offset"), QVariant::fromValue<ushort>(offset));
    return result;
  }

  test::TemporaryDirectory directory_;
  test::PrivateSystemBus bus_;
  test::BluezStandIn bluez_;
  test::PrivateSystemBus floorBus_{directory_.path() / "floor-bus"};
  test::BluezStandIn floorBluez_{floorBus_.address()};
  std::unique_ptr<bench::FloorGattServer> floor_;
  QString watch_;
  std::unique_ptr<Receiver> receiver_;
  std::unique_ptr<Windows> windows_;
  bool ready_ = false;
  bool drivesX_ = false;
  QString commandPath_;
  QString statusPath_;
  std::optional<SessionAuthenticator> watchSide_;
  std::uint32_t counter_ = 0;
};

// Made by main() around the benchmarks, inside the application object's life.
Rig* currentRig = nullptr;

Rig& rig() { return *currentRig; }

void BM_CommandWriteRoundTrip(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ready() || !r.armedSession()) {
    state.SkipWithError("the receiver did not come up");
    return;
  }
  const auto count = static_cast<std::size_t>(state.max_iterations);
  std::vector<QDBusMessage> messages;
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes packet = r.packet(MouseCommand::move, static_cast<std::uint32_t>(i));
    if (packet.size() != 24) {
      state.SkipWithError("not a 24-byte packet");
      return;
    }
    messages.push_back(r.write(packet));
  }
  std::vector<double> microseconds;
  microseconds.reserve(count);
  std::size_t next = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const QDBusMessage reply = r.call(messages[next++]);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(elapsed.count());
    microseconds.push_back(elapsed.count() * 1e6);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      state.SkipWithError("a write was refused");
      return;
    }
  }
  state.counters["p50_us"] = bench::percentile(microseconds, 0.50);
  state.counters["p99_us"] = bench::percentile(microseconds, 0.99);
}
BENCHMARK(BM_CommandWriteRoundTrip)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CommandWriteOneWay(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ready() || !r.armedSession()) {
    state.SkipWithError("the receiver did not come up");
    return;
  }
  constexpr int burst = 1000;
  std::vector<double> perWrite;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<QDBusMessage> messages;
    for (int i = 0; i < burst; ++i) messages.push_back(r.write(r.packet(MouseCommand::move, static_cast<std::uint32_t>(i))));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (const QDBusMessage& message : messages) r.send(message);
    if (!r.ping()) {
      state.SkipWithError("the receiver stopped answering");
      return;
    }
    perWrite.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / burst);
  }
  state.counters["per_write_us"] = bench::percentile(perWrite, 0.5);
}
BENCHMARK(BM_CommandWriteOneWay)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_CommandWriteToScreen(benchmark::State& state) {
  Rig& r = rig();
  const bool windows = state.range(0) != 0;
  const std::int64_t busyCores = state.range(1);
  if (!r.showWindows(windows)) {
    state.SkipWithError("the windows could not be shown");
    return;
  }
  bench::RawMotionListener listener(bench::displayName());
  X11Connection bare(bench::displayName());
  if (!r.drivesX() || !listener.ready() || bare.broken()) {
    state.SkipWithError("needs an X display with XInput2 (DISPLAY)");
    return;
  }
  if (!r.ready() || !r.armedSession()) {
    state.SkipWithError("the receiver did not come up");
    return;
  }
  if (!r.floorReady()) {
    state.SkipWithError("the floor GATT server did not register");
    return;
  }
  const auto* screen = bare.screen();
  const auto centreX = static_cast<std::int16_t>(screen->width_in_pixels / 2);
  const auto centreY = static_cast<std::int16_t>(screen->height_in_pixels / 2);
  bench::bareMotion(bare, centreX, centreY);
  bare.roundTrip();
  const bench::BusyCores busy(busyCores);
  std::vector<double> ours;
  std::vector<double> toHub;  // ours, up to the hub's count
  std::vector<double> gattFloor;
  std::vector<double> floor;
  std::array<int, 3> lost{};  // ours, the floor, bare XTest
  std::int8_t step = 4;
  // A watch's pace: 120 writes a second at most.
  constexpr auto pace = std::chrono::nanoseconds(8'333'333);
  auto next = std::chrono::steady_clock::now();
  const auto began = next;
  for (auto _ : state) {
    step = static_cast<std::int8_t>(-step);  // back and forth: every move changes the position
    state.PauseTiming();
    std::this_thread::sleep_until(next);
    next = std::chrono::steady_clock::now() + pace;
    // The watch's clock in milliseconds, as a watch stamps its moves.
    const auto watchMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const Bytes packet = r.packet(MouseCommand::move, static_cast<std::uint32_t>(watchMs.count()), step, 0);
    const QDBusMessage message = r.write(packet);
    const QDBusMessage toFloor = r.floorWrite(packet);
    state.ResumeTiming();

    // Each waits until X reports its motion; a motion never reported is
    // counted, not timed.
    const auto timed = [&](std::vector<double>& into, const auto& move) {
      const auto seen = listener.count();
      const auto start = bench::nanosecondsNow();
      move();
      const auto arrived = listener.arrivalAfter(seen);
      if (arrived == 0) {
        ++lost[&into == &ours ? 0 : &into == &gattFloor ? 1 : 2];
        return;
      }
      into.push_back(double(arrived - start) / 1e3);
    };
    const auto before = ours.size();
    const auto sent = bench::nanosecondsNow();
    timed(ours, [&] { r.send(message); });
    if (ours.size() > before && r.counted() >= sent) toHub.push_back(double(r.counted() - sent) / 1e3);
    // The floor and the bare motion go to rows of their own, so that no
    // mover lands where another left the pointer.
    timed(gattFloor, [&] { r.sendToFloor(toFloor); });
    timed(floor, [&] {
      bench::bareMotion(bare, static_cast<std::int16_t>(centreX + (step > 0 ? 1 : 0)),
                        static_cast<std::int16_t>(centreY + 200));
    });
    state.SetIterationTime(ours.size() > before ? ours.back() / 1e6 : 1.0);
  }
  state.counters["ours_p50_us"] = bench::percentile(ours, 0.5);
  state.counters["ours_p99_us"] = bench::percentile(ours, 0.99);
  state.counters["hub_p50_us"] = bench::percentile(toHub, 0.5);
  state.counters["hub_p99_us"] = bench::percentile(toHub, 0.99);
  state.counters["floor_p50_us"] = bench::percentile(gattFloor, 0.5);
  state.counters["floor_p99_us"] = bench::percentile(gattFloor, 0.99);
  state.counters["bare_p50_us"] = bench::percentile(floor, 0.5);
  state.counters["bare_p99_us"] = bench::percentile(floor, 0.99);
  state.counters["p50_ratio"] = bench::percentile(ours, 0.5) / bench::percentile(gattFloor, 0.5);
  state.counters["p99_ratio"] = bench::percentile(ours, 0.99) / bench::percentile(gattFloor, 0.99);
  // Quiet or loaded: within 2 times the floor at p50 and p99 (the two
  // thread hops the hardening needs).
  state.counters["target_met"] = state.counters["p50_ratio"] <= 2 && state.counters["p99_ratio"] <= 2 ? 1 : 0;
  state.counters["lost_ours"] = lost[0];
  state.counters["lost_floor"] = lost[1];
  state.counters["lost_bare"] = lost[2];
  state.counters["windows"] = windows ? 1 : 0;
  state.counters["busy"] = double(busyCores);
  state.SetLabel("command path: " + r.scheduling());
  r.showWindows(false);
}
BENCHMARK(BM_CommandWriteToScreen)
    ->ArgNames({"windows", "busy"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(bench::iterations(1500))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  // The windows at 200 %, where a full redraw costs the most.
  if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
  // Windows need a display; without one the hub alone.
  const std::unique_ptr<QCoreApplication> application(tavrin::bench::displayName().empty()
                                                          ? new QCoreApplication(argc, argv)
                                                          : new QGuiApplication(argc, argv));
  benchmark::Initialize(&argc, argv);
  // The benchmarks on a thread of their own; the main thread is the
  // receiver's, running its event loop meanwhile.
  std::unique_ptr<QThread> driver(QThread::create([] {
    {
      tavrin::Rig rig;
      tavrin::currentRig = &rig;
      benchmark::RunSpecifiedBenchmarks();
      tavrin::currentRig = nullptr;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  }));
  driver->start();
  QCoreApplication::exec();
  driver->wait();
  benchmark::Shutdown();
  return 0;
}
