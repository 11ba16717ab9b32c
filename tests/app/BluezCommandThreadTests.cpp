// Command writes served on the transport's command thread: through a real
// dbus-daemon with bluetoothd's stand-in on the other side, in front of a
// real hub whose thread is kept busy.
#include "app/BluezTransport.h"
#include "platform/bluez/BluezCentralIdentity.h"
#include "platform/bluez/BluezStandIn.h"
#include "platform/bluez/PrivateSystemBus.h"
#include "protocol/MouseWire.h"
#include "support/EventLoop.h"
#include "support/HubFixture.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <set>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const QString adapterAddress = QStringLiteral("00:1A:7D:DA:71:13");
const QString watchAddress = QStringLiteral("F0:99:B6:12:34:56");
const QString commandUuid = QLatin1String(MouseWire::command.data());
const QString statusUuid = QLatin1String(MouseWire::status.data());
const QUuid watchCentral = bluezCentralIdentifier(adapterAddress, watchAddress);

qint64 threadId() { return static_cast<qint64>(::syscall(SYS_gettid)); }

// The kernel's name of one of this process's threads.
std::string threadName(qint64 id) {
  std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

QByteArray bytes(const Bytes& value) {
  return QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()));
}

// What the hub posted and on which thread, for a test thread to wait on.
struct Posted {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<InputAction> actions;
  std::vector<qint64> threads;

  bool waitFor(std::size_t count, std::chrono::milliseconds bound) {
    std::unique_lock held(lock);
    return changed.wait_for(held, bound, [&] { return actions.size() >= count; });
  }
};

class SignallingPoster final : public MouseEventPosting {
 public:
  explicit SignallingPoster(std::shared_ptr<Posted> posted) : posted_(std::move(posted)) {}
  void post(const InputAction& action) override {
    {
      const std::scoped_lock held(posted_->lock);
      posted_->actions.push_back(action);
      posted_->threads.push_back(threadId());
    }
    posted_->changed.notify_all();
  }
  void configure(double, double, bool, bool) override {}
  void reset() override {}
  void shutdown() override {}

 private:
  std::shared_ptr<Posted> posted_;
};

TEST(BluezCommandThreadTests, commandWrite_isCheckedAndPostedOnTheToldThreadWhileTheMainThreadIsBlocked) {
  test::TemporaryDirectory directory;
  test::PrivateSystemBus bus(directory.path() / "bus");
  test::BluezStandIn bluez(bus.address());
  const QString watch = bluez.addDevice(watchAddress, QStringLiteral("public"), true);
  bluez.setConnected(watch, true);
  const QString name = QStringLiteral("command-thread-receiver");
  QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
  ASSERT_TRUE(connection.isConnected());

  auto posted = std::make_shared<Posted>();
  std::vector<qint64> told;  // on the main thread only
  BluezPeripheralManager::Options options;
  options.commandThreadRunning = [&](qint64 id) { told.push_back(id); };
  {
    test::HubFixture fixture({.poster = std::make_unique<SignallingPoster>(posted),
                              .bluetooth = [&](MouseReceiver& hub) { return makeBluezTransport(hub, connection, options); },
                              .pairedCentral = watchCentral});
    MouseReceiver& hub = fixture.hub();
    hub.setPointerSensitivity(1.0);
    hub.start();
    ASSERT_TRUE(test::runEventLoopUntil(
        [&] { return hub.status().kind == ReceiverStatus::Kind::waitingForWatch && told.size() == 2; }, 5s));
    // QtDBus's reading thread and our command thread, to be raised.
    std::set<std::string> names;
    for (const qint64 id : told) names.insert(threadName(id));
    EXPECT_EQ(names, (std::set<std::string>{"QDBusConnection", "bluez commands"}));
    const auto read = bluez.read(watch, statusUuid);
    ASSERT_EQ(read.att, 0);
    fixture.joinSession(Bytes(read.value.begin(), read.value.end()));
    ASSERT_EQ(bluez.write(watch, commandUuid, bytes(fixture.packet(MouseCommand::arm)), 0,
                          test::BluezStandIn::WriteMode::awaitReply)
                  .att,
              0);
    const QByteArray move = bytes(fixture.packet(MouseCommand::move, 5, 0));

    // bluetoothd writes while the main thread is held up (a redraw, a
    // stuck slot): the move still reaches the poster, and nothing here runs
    // an event loop meanwhile.
    std::thread writer([&] { bluez.write(watch, commandUuid, move); });
    const bool reached = posted->waitFor(1, 5s);
    writer.join();
    ASSERT_TRUE(reached) << "the command waited for the main thread";
    {
      const std::scoped_lock held(posted->lock);
      EXPECT_EQ(posted->actions, (std::vector<InputAction>{action::Move{5, 0}}));
      ASSERT_EQ(posted->threads.size(), 1u);
      EXPECT_EQ(threadName(posted->threads.front()), "bluez commands") << "a thread told for raising served it";
    }
    EXPECT_EQ(hub.eventCount(), 0) << "not yet shown: the main thread has not run";
    EXPECT_TRUE(test::runEventLoopUntil([&] { return hub.eventCount() == 1; }, 5s));
    EXPECT_EQ(hub.status().kind, ReceiverStatus::Kind::controlling);
  }
  connection = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace tavrin
