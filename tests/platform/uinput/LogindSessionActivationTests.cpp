#include "platform/uinput/LogindSessionActivation.h"

#include "pointerservice/FakeLogind.h"
#include "support/EventLoop.h"
#include "support/ObjectThread.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>

#include <unistd.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::FakeLogind;

// logind on a bus of the test's own, this process placed in session "5".
class LogindSessionActivationTests : public ::testing::Test {
 protected:
  LogindSessionActivationTests()
      : bus(directory.path() / "bus"),
        logindBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("logind"))),
        receiverBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("receiver"))),
        logind(logindBus) {
    logind->addSession("5", ::getuid(), false);
    logind->addSession("6", ::getuid(), false);
    logind->placeProcess(static_cast<uint>(::getpid()), "5");
  }
  ~LogindSessionActivationTests() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("receiver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
  }

  test::TemporaryDirectory directory;
  test::PrivateSessionBus bus;
  QDBusConnection logindBus;
  QDBusConnection receiverBus;
  test::ObjectThread<FakeLogind> logind;
};

TEST_F(LogindSessionActivationTests, ownSessionBecomingActive_isTold_otherChangesAreNot) {
  int told = 0;
  LogindSessionActivation activation(receiverBus, [&] { ++told; });
  ASSERT_TRUE(test::runEventLoopUntil([&] { return !activation.session().isEmpty(); }, 2s));
  EXPECT_EQ(activation.session(), FakeLogind::sessionPath("5"));
  // The match rule is the bus's once a call on the same connection returned.
  ASSERT_TRUE(receiverBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value());

  // Another session turning active, and ours turning inactive, say nothing;
  // ours turning active does, each time.
  logind->setActive("6", true);
  logind->setActive("5", false);
  logind->setActive("5", true);
  ASSERT_TRUE(test::runEventLoopUntil([&] { return told >= 1; }, 2s));
  EXPECT_FALSE(test::runEventLoopUntil([&] { return told >= 2; }, 300ms)) << "told only of the turn to active";
  logind->setActive("5", false);
  logind->setActive("5", true);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return told >= 2; }, 2s));
}

}  // namespace
}  // namespace tavrin
