/*
 * Runs the session watch against a fake logind on a private bus. The fake and the watch each have
 * their own connection, so what the fake reports travels over the bus as it would between
 * processes. Reports the watch passes on land in `ended`. They come in while the event loop runs,
 * so a test changes the fake's state first and then waits with `endedWithin`.
 */
#include "pointerservice/SessionWatch.h"

#include "pointerservice/FakeLogind.h"
#include "support/EventLoop.h"
#include "support/ObjectThread.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::FakeLogind;

class SessionWatchTests : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: the bus needs the directory, the connections
  // need the bus's address, and the fake and the watch need their connections. Session "2" of user
  // 1000 is the one under test, with process 4242 inside it; session "3" of user 1001 is a
  // bystander.
  SessionWatchTests()
      : bus(directory.path() / "bus"),
        logindBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("logind"))),
        serviceBus(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("service"))),
        logind(logindBus),
        watch(serviceBus) {
    QObject::connect(&watch, &SessionWatch::ended, [this](const QString& session) { ended.push_back(session); });
    logind->addSession("2", 1000, true);
    logind->addSession("3", 1001, true);
    logind->placeProcess(4242, "2");
    logind->setDisplay(1000, "2");
  }
  // Qt keeps connections by name for the whole process. Left registered, these names would hand
  // the next test a connection to this test's bus.
  ~SessionWatchTests() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
  }

  // Watches `session`. The bus takes the watch's match rules without an
  // answer; one call answered on the same connection means it has them.
  void watchSession(const QString& session) {
    watch.watch(session);
    ASSERT_TRUE(serviceBus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value());
  }

  // The signals reach the watch through the bus: wait for them.
  std::vector<QString> endedWithin(std::size_t count) {
    // Gives up after 2 s and returns what has come in, so a missing signal fails the caller's
    // comparison instead of hanging the test.
    test::runEventLoopUntil([&] { return ended.size() >= count; }, 2s);
    return ended;
  }

  test::TemporaryDirectory directory;
  test::PrivateSessionBus bus;
  QDBusConnection logindBus;
  QDBusConnection serviceBus;
  test::ObjectThread<FakeLogind> logind;
  SessionWatch watch;
  std::vector<QString> ended;
};

TEST_F(SessionWatchTests, sessionOf_isTheProcessOwnOrElseItsUsersDisplay) {
  EXPECT_EQ(watch.sessionOf(4242, 1000), FakeLogind::sessionPath("2"));
  // A user service is in no session: its user's display session counts.
  EXPECT_EQ(watch.sessionOf(5555, 1000), FakeLogind::sessionPath("2"));
  EXPECT_EQ(watch.sessionOf(5555, 1002), QString()) << "a user logind does not know";
  logind->setDisplay(1003, "");
  EXPECT_EQ(watch.sessionOf(5555, 1003), QString()) << "a user with no display session";
}

TEST_F(SessionWatchTests, watchedSession_endsWhenNoLongerActive) {
  watchSession(FakeLogind::sessionPath("2"));
  // The two changes that must stay silent come first: a wrong report for either would stand ahead
  // of the expected one in `ended`.
  logind->setActive("3", false);  // not watched
  logind->setActive("2", true);   // still active
  logind->setActive("2", false);
  EXPECT_EQ(endedWithin(1), std::vector<QString>{FakeLogind::sessionPath("2")});
  // `endedWithin(1)` returns at the first report; this pause gives a second, unwanted one time to
  // show up.
  test::runEventLoopFor(50ms);
  EXPECT_EQ(ended.size(), 1U) << "only the watched session's switch away";
}

TEST_F(SessionWatchTests, watchedSession_endsWhenRemoved) {
  watchSession(FakeLogind::sessionPath("2"));
  logind->removeSession("3");
  logind->removeSession("2");
  EXPECT_EQ(endedWithin(1), std::vector<QString>{FakeLogind::sessionPath("2")});
}

}  // namespace
}  // namespace tavrin
