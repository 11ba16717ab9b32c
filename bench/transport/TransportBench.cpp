// A command write through the whole transport: bluetoothd's stand-in calls
// WriteValue on the receiver's command characteristic over a private
// dbus-daemon; the receiver (BlueZ layer, transport, a hub with an armed
// session) answers. The receiver runs on a thread of its own with its own
// event loop, as the program's main thread would; the stand-in calls from
// the benchmark's thread and blocks for each reply.
//
// - CommandWriteRoundTrip: WriteValue with a reply wanted, 24-byte sealed
//   moves, one at a time: time from the call to its reply (p50, p99).
// - CommandWriteOneWay: WriteValue sent as bluetoothd sends it for a
//   write-without-response characteristic (no reply wanted), in bursts of
//   1000 closed by one call that does want a reply; time per write.
// - CommandWriteToScreen (with DISPLAY set: the hub then drives the real
//   poster on X11): a 24-byte move written as bluetoothd writes it, until
//   the X server reports the pointer motion to another client, beside a
//   bare XTest motion in the same run (p50, p99) - the whole receive path.
#include "platform/bluez/BluezCentralIdentity.h"
#include "platform/bluez/BluezStandIn.h"
#include "app/BluezTransport.h"
#include "platform/bluez/PrivateSystemBus.h"
#include "protocol/MouseWire.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "output/XMotionProbe.h"
#include "platform/x11/X11PointerPlatform.h"
#include "receiver/ArmedHub.h"
#include "support/HubFixture.h"
#include "support/EventLoop.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const QString adapterAddress = QStringLiteral("00:1A:7D:DA:71:13");
const QString watchAddress = QStringLiteral("F0:99:B6:12:34:56");

using bench::QueueingPoster;

// The receiver side, built and destroyed on its own thread.
struct Receiver {
  Receiver(const QString& busAddress, std::unique_ptr<MouseEventPosting> poster)
      : connection(QDBusConnection::connectToBus(busAddress, QStringLiteral("bench-receiver"))),
        fixture({.poster = std::move(poster),
                 .bluetooth = [this](MouseReceiver& receiver) { return makeBluezTransport(receiver, connection); },
                 .pairedCentral = bluezCentralIdentifier(adapterAddress, watchAddress)}) {
    fixture.hub().start();
  }

  QDBusConnection connection;
  test::HubFixture fixture;
};

class Rig {
 public:
  // With an X display the hub drives the real poster; else one that only
  // queues the actions.
  Rig() : bus_(directory_.path() / "bus"), bluez_(bus_.address()) {
    watch_ = bluez_.addDevice(watchAddress, QStringLiteral("public"), true);
    bluez_.setConnected(watch_, true);
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          std::unique_ptr<MouseEventPosting> poster = std::make_unique<QueueingPoster>();
          if (!bench::displayName().empty()) {
            poster = std::make_unique<CoreGraphicsMouseEventPoster>(
                [] { return std::make_unique<X11PointerPlatform>(bench::displayName()); });
            drivesX_ = true;
          }
          receiver_ = std::make_unique<Receiver>(QString::fromStdString(bus_.address()), std::move(poster));
        },
        Qt::BlockingQueuedConnection);
    ready_ = test::runEventLoopUntil([&] { return bluez_.application() && bluez_.advertisement(); }, 10s);
    if (ready_) {
      for (const auto& characteristic : bluez_.application()->characteristics) {
        const QUuid uuid = QUuid::fromString(characteristic.uuid);
        if (uuid == QUuid::fromString(QLatin1String(MouseWire::command.data()))) commandPath_ = characteristic.path;
        if (uuid == QUuid::fromString(QLatin1String(MouseWire::status.data()))) statusPath_ = characteristic.path;
      }
    }
  }

  ~Rig() {
    QMetaObject::invokeMethod(&context_, [this] { receiver_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-receiver"));
  }

  bool ready() const { return ready_; }
  bool drivesX() const { return drivesX_; }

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
  QString watch_;
  QThread thread_;
  QObject context_;
  std::unique_ptr<Receiver> receiver_;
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
  const auto* screen = bare.screen();
  const auto centreX = static_cast<std::int16_t>(screen->width_in_pixels / 2);
  const auto centreY = static_cast<std::int16_t>(screen->height_in_pixels / 2);
  bench::bareMotion(bare, centreX, centreY);
  bare.roundTrip();
  std::vector<double> ours;
  std::vector<double> floor;
  int lost = 0;
  std::int8_t step = 4;
  for (auto _ : state) {
    step = static_cast<std::int8_t>(-step);  // back and forth: every move changes the position
    state.PauseTiming();
    const QDBusMessage message = r.write(r.packet(MouseCommand::move, static_cast<std::uint32_t>(ours.size()), step, 0));
    state.ResumeTiming();

    auto seen = listener.count();
    auto start = bench::nanosecondsNow();
    r.send(message);
    auto arrived = listener.arrivalAfter(seen);
    if (arrived == 0) ++lost;
    ours.push_back(double(arrived - start) / 1e3);

    seen = listener.count();
    start = bench::nanosecondsNow();
    bench::bareMotion(bare, centreX, static_cast<std::int16_t>(centreY + (step > 0 ? 1 : 0)));
    arrived = listener.arrivalAfter(seen);
    if (arrived == 0) ++lost;
    floor.push_back(double(arrived - start) / 1e3);
    state.SetIterationTime(ours.back() / 1e6);
  }
  state.counters["ours_p50_us"] = bench::percentile(ours, 0.5);
  state.counters["ours_p99_us"] = bench::percentile(ours, 0.99);
  state.counters["bare_p50_us"] = bench::percentile(floor, 0.5);
  state.counters["bare_p99_us"] = bench::percentile(floor, 0.99);
  state.counters["p50_ratio"] = bench::percentile(ours, 0.5) / bench::percentile(floor, 0.5);
  state.counters["p99_ratio"] = bench::percentile(ours, 0.99) / bench::percentile(floor, 0.99);
  state.counters["target_met"] = state.counters["p50_ratio"] <= 2.5 ? 1 : 0;
  state.counters["lost"] = lost;
}
BENCHMARK(BM_CommandWriteToScreen)->Iterations(bench::iterations(2000))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    tavrin::Rig rig;
    tavrin::currentRig = &rig;
    benchmark::RunSpecifiedBenchmarks();
    tavrin::currentRig = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
