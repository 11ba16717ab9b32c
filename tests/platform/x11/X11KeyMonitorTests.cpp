#include "output/EmergencyStopMonitor.h"
#include "platform/x11/X11KeyMonitor.h"
#include "platform/x11/X11Probe.h"
#include "support/EventLoop.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Key = GlobalKeyMonitor::Key;

constexpr std::uint32_t escapeKey = 0xff1b;
constexpr std::uint32_t returnKey = 0xff0d;
constexpr std::uint32_t f1Key = 0xffbe;
constexpr std::uint32_t letterA = 0x61;
constexpr std::uint32_t space = 0x20;

// Escape typed through XTest reaches the emergency stop through the real
// key monitor, read on this thread's Qt event loop.
class X11KeyMonitorTests : public ::testing::Test {
 protected:
  // A second subscriber that sees every key, so a test knows when a press
  // has been delivered even where the stop ignores it.
  void watchKeys() {
    keys.addMonitor([this](Key key) {
      ++keysSeen;
      if (key == Key::escape) ++escapesSeen;
    });
  }

  bool waitForKeys(int count) {
    return test::runEventLoopUntil([&] { return keysSeen >= count; }, 3s);
  }

  test::XvfbServer xvfb{1280, 800};
  test::X11Probe probe{xvfb.display()};
  X11KeyMonitor keys{xvfb.display()};
  EmergencyStopMonitor monitor{keys};
  int stops = 0;
  int keysSeen = 0;
  int escapesSeen = 0;
};

TEST_F(X11KeyMonitorTests, escape_stopsOnceUntilRearmed) {
  monitor.start([this] { ++stops; });
  watchKeys();
  probe.tapKey(escapeKey);
  probe.tapKey(escapeKey);
  ASSERT_TRUE(waitForKeys(2));
  EXPECT_EQ(escapesSeen, 2);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(monitor.didStop);

  // Armed again: the next Escape stops again.
  monitor.didStop = false;
  probe.tapKey(escapeKey);
  ASSERT_TRUE(waitForKeys(3));
  EXPECT_EQ(stops, 2);
}

TEST_F(X11KeyMonitorTests, escape_stopsEvenWhileAnotherClientGrabsTheKeyboard) {
  // A full-screen game or a stuck menu holding the keyboard must not keep
  // the user from taking the pointer back.
  auto* c = probe.connection();
  const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto grab = x11Reply(xcb_grab_keyboard_reply(
      c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
  ASSERT_TRUE(grab);
  ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);

  monitor.start([this] { ++stops; });
  probe.tapKey(escapeKey);
  EXPECT_TRUE(test::runEventLoopUntil([this] { return stops == 1; }, 3s));
}

TEST_F(X11KeyMonitorTests, otherKeys_neverStop) {
  monitor.start([this] { ++stops; });
  watchKeys();
  for (const auto key : {letterA, returnKey, space, f1Key}) {
    probe.tapKey(key);
  }
  ASSERT_TRUE(waitForKeys(4));
  test::runEventLoopFor(100ms);
  EXPECT_EQ(keysSeen, 4) << "each press is seen once";
  EXPECT_EQ(escapesSeen, 0);
  EXPECT_EQ(stops, 0);
  EXPECT_FALSE(monitor.didStop);
}

TEST_F(X11KeyMonitorTests, startTwice_keepsOneMonitorAndUsesTheLaterCallback) {
  int earlier = 0;
  monitor.start([&] { ++earlier; });
  monitor.start([this] { ++stops; });
  EXPECT_EQ(keys.monitorCount(), 1u);
  watchKeys();
  probe.tapKey(escapeKey);
  ASSERT_TRUE(waitForKeys(1));
  EXPECT_EQ(earlier, 0);
  EXPECT_EQ(stops, 1);
}

// Each window shown starts the stop afresh; the key source must not close
// in between, or the hub would end control and say Escape is not ready.
TEST_F(X11KeyMonitorTests, startAgain_keepsListeningThroughout) {
  monitor.start([this] { ++stops; });
  ASSERT_TRUE(keys.isListening());
  std::vector<bool> changes;
  QObject::connect(&keys, &GlobalKeyMonitor::listeningChanged, [&](bool listening) { changes.push_back(listening); });
  monitor.start([this] { ++stops; });
  EXPECT_TRUE(changes.empty()) << "listening changed " << changes.size() << " times";
  EXPECT_TRUE(keys.isListening());
  watchKeys();
  probe.tapKey(escapeKey);
  ASSERT_TRUE(waitForKeys(1));
  EXPECT_EQ(stops, 1);
}

TEST_F(X11KeyMonitorTests, stopThatEndsMonitoring_closesCleanlyAndCanStartAgain) {
  // The handler removes the last monitor while its events are being read.
  monitor.start([this] {
    ++stops;
    monitor.stopMonitoring();
  });
  probe.tapKey(escapeKey);
  probe.tapKey(escapeKey);
  ASSERT_TRUE(test::runEventLoopUntil([this] { return stops > 0; }, 3s));
  test::runEventLoopFor(200ms);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(monitor.isMonitoring());
  EXPECT_EQ(keys.monitorCount(), 0u);

  monitor.start([this] { ++stops; });
  probe.tapKey(escapeKey);
  EXPECT_TRUE(test::runEventLoopUntil([this] { return stops == 2; }, 3s));
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST_F(X11KeyMonitorTests, lostDisplay_neitherStopsNorSpins) {
  monitor.start([this] { ++stops; });
  xvfb.stop();
  const double before = cpuSeconds();
  test::runEventLoopFor(500ms);
  // A notifier left on a closed socket would fire without pause.
  EXPECT_LT(cpuSeconds() - before, 0.1);
  EXPECT_EQ(stops, 0);
  monitor.stopMonitoring();
  EXPECT_EQ(keys.monitorCount(), 0u);
  // Nothing to connect to: the monitor waits for a display, and no stop.
  monitor.start([this] { ++stops; });
  EXPECT_TRUE(monitor.isMonitoring());
  EXPECT_FALSE(keys.isListening());
  test::runEventLoopFor(200ms);
  EXPECT_EQ(stops, 0);
}

// Escape must stop control again after the X server restarts under us, or
// when the receiver started before it.
TEST(X11KeyMonitorRestartTests, displayRestartedOrStartedLater_escapeStopsAgain) {
  auto xvfb = std::make_unique<test::XvfbServer>(1280, 800);
  const std::string display = xvfb->display();
  X11KeyMonitor keys{display};
  EmergencyStopMonitor monitor{keys};
  int stops = 0;
  std::vector<bool> listening;
  QObject::connect(&keys, &X11KeyMonitor::listeningChanged, [&](bool now) { listening.push_back(now); });
  monitor.start([&] { ++stops; });
  ASSERT_TRUE(keys.isListening());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    xvfb->stop();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return !keys.isListening(); }, 3s));
    xvfb = std::make_unique<test::XvfbServer>(1280, 800, std::vector<std::string>{display});
    ASSERT_TRUE(test::runEventLoopUntil([&] { return keys.isListening(); }, 5s));
    monitor.didStop = false;
    test::X11Probe probe{display};
    probe.tapKey(escapeKey);
    ASSERT_TRUE(test::runEventLoopUntil([&] { return stops == round + 1; }, 3s));
  }
  EXPECT_EQ(listening, (std::vector<bool>{true, false, true, false, true}));
}

TEST(X11KeyMonitorRestartTests, displayStartedAfterTheMonitor_isPickedUp) {
  // A free number: take one from a server, then let it go.
  std::string display;
  {
    test::XvfbServer probeServer(640, 480);
    display = probeServer.display();
  }
  X11KeyMonitor keys{display};
  EmergencyStopMonitor monitor{keys};
  int stops = 0;
  monitor.start([&] { ++stops; });
  EXPECT_FALSE(keys.isListening());
  test::XvfbServer xvfb(1280, 800, {display});
  ASSERT_TRUE(test::runEventLoopUntil([&] { return keys.isListening(); }, 5s));
  test::X11Probe probe{display};
  probe.tapKey(escapeKey);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return stops == 1; }, 3s));
}

}  // namespace
}  // namespace tavrin
