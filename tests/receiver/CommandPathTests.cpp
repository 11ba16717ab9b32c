// The hub's command path driven from a thread other than the hub's, as the
// thread that serves Bluetooth drives it.
#include "receiver/CommandPath.h"

#include "receiver/MouseReceiver.h"
#include "support/HubFixture.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const QUuid watch = test::pairedWatch;

// Which of the hub's signals came, and whether each came on its thread.
struct Told {
  std::vector<std::string> names;
  int offHubThread = 0;

  void watch(MouseReceiver& hub) {
    const auto note = [this](const char* name) {
      return [this, name] {
        names.emplace_back(name);
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offHubThread;
      };
    };
    QObject::connect(&hub, &MouseReceiver::metricsChanged, note("metrics"));
    QObject::connect(&hub, &MouseReceiver::eventCountChanged, note("eventCount"));
    QObject::connect(&hub, &MouseReceiver::armedChanged, note("armed"));
    QObject::connect(&hub, &MouseReceiver::statusChanged, note("status"));
  }
};

bool submitOnAThreadOfItsOwn(CommandPath& path, const std::vector<Bytes>& batch, ControlTime date) {
  bool taken = false;
  std::thread([&] { taken = path.submit(batch, watch, date); }).join();
  return taken;
}

TEST(CommandPathTests, batchSubmittedOnAnotherThread_isPostedThereAndShownOnTheHubsThreadInOrder) {
  test::HubFixture fixture;
  MouseReceiver& hub = fixture.hub();
  ASSERT_TRUE(fixture.openSession());
  hub.setPointerSensitivity(1.0);
  Told told;
  told.watch(hub);
  const auto path = hub.commandPath();

  ASSERT_TRUE(submitOnAThreadOfItsOwn(
      *path, fixture.batch({{MouseCommand::arm}, {MouseCommand::move, 3, 0}, {MouseCommand::move, 4, 0}}), fixture.now));
  // Posted before the hub's thread ran at all; the gate reads as it is.
  EXPECT_EQ(fixture.poster->posted(), (std::vector<InputAction>{action::Move{3, 0}, action::Move{4, 0}}));
  EXPECT_TRUE(hub.armed());
  EXPECT_TRUE(told.names.empty()) << "nothing is told on the thread that handled the batch";
  EXPECT_EQ(hub.eventCount(), 0);

  ASSERT_TRUE(test::runEventLoopUntil([&] { return hub.eventCount() == 2; }, 5s));
  EXPECT_EQ(told.names, (std::vector<std::string>{"metrics", "eventCount", "armed", "status"}));
  EXPECT_EQ(told.offHubThread, 0);
  EXPECT_EQ(hub.status().kind, ReceiverStatus::Kind::controlling);
  EXPECT_EQ(hub.metrics().received, 3);

  // A refused batch is counted on the hub's thread too, and posts nothing.
  fixture.poster->calls.clear();
  told.names.clear();
  Bytes forged = fixture.packet(MouseCommand::move, 1, 0);
  forged.back() ^= 1;
  EXPECT_FALSE(submitOnAThreadOfItsOwn(*path, {forged}, fixture.now));
  ASSERT_TRUE(test::runEventLoopUntil([&] { return hub.metrics().dropped == 1; }, 5s));
  EXPECT_EQ(told.names, std::vector<std::string>{"metrics"});
  EXPECT_TRUE(fixture.poster->calls.empty());
  EXPECT_EQ(hub.eventCount(), 2);
}

TEST(CommandPathTests, disarmSubmittedOnAnotherThread_releasesThePosterThereAtOnce) {
  test::HubFixture fixture;
  MouseReceiver& hub = fixture.hub();
  ASSERT_TRUE(fixture.openSession());
  ASSERT_TRUE(fixture.send(fixture.batch({{MouseCommand::arm}})));
  fixture.poster->calls.clear();

  ASSERT_TRUE(submitOnAThreadOfItsOwn(*hub.commandPath(), fixture.batch({{MouseCommand::disarm}}), fixture.now));
  // A later batch must not find the poster still holding a button the
  // hub's thread has yet to release.
  ASSERT_FALSE(fixture.poster->calls.empty());
  EXPECT_EQ(fixture.poster->calls.back(), test::RecordingPoster::Call{test::RecordingPoster::Reset{}});
  EXPECT_FALSE(hub.armed());
  ASSERT_TRUE(test::runEventLoopUntil([&] { return hub.status().kind == ReceiverStatus::Kind::ready; }, 5s));
  EXPECT_EQ(fixture.poster->calls.back(), test::RecordingPoster::Call{test::RecordingPoster::Reset{}})
      << "and the hub's thread added nothing after it";
}

TEST(CommandPathTests, batchSubmittedOnceTheHubIsGone_isRefusedAndPostsNothing) {
  test::HubFixture fixture;
  ASSERT_TRUE(fixture.openSession());
  ASSERT_TRUE(fixture.send(fixture.batch({{MouseCommand::arm}})));
  const auto path = fixture.hub().commandPath();
  const auto batch = fixture.batch({{MouseCommand::move, 1, 0}});
  fixture.poster->calls.clear();
  fixture.destroyHub();

  EXPECT_FALSE(submitOnAThreadOfItsOwn(*path, batch, fixture.now));
  EXPECT_TRUE(fixture.poster->posted().empty());
}

}  // namespace
}  // namespace tavrin
