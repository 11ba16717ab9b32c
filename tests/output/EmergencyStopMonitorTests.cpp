/*
 * Checks a monitor that calls back once when Escape is pressed anywhere, then stays quiet until it
 * is re-armed. A fake platform keeps the installed handlers by token and delivers keys to them
 * directly. The tests start the monitor, press keys and compare the callback count with didStop
 * and with the handlers still installed. Clearing didStop or calling start() again arms it for
 * another stop.
 */
#include "output/EmergencyStopMonitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tavrin {
namespace {

using Key = GlobalKeyMonitor::Key;

// A global key monitor as the platform's behaves: every installed handler
// sees every key; a removed one sees nothing more; an install can fail.
class FakeGlobalKeyMonitor final : public GlobalKeyMonitor {
 public:
  std::optional<Token> addMonitor(Handler handler) override {
    ++installs;
    if (refuse) return std::nullopt;
    // Tokens only count upwards, so one that was removed can never match a later handler. A
    // refused install uses up none.
    const Token token = nextToken++;
    handlers.emplace(token, std::move(handler));
    return token;
  }

  void removeMonitor(Token token) override {
    ++removals;
    handlers.erase(token);
  }

  bool isListening() const override { return !handlers.empty(); }

  void press(Key key) {
    auto current = handlers;  // a handler may add or remove monitors
    for (auto& [token, handler] : current) {
      // The copy keeps a handler alive while it removes itself. This lookup skips handlers removed
      // earlier in the same press, and those added during it wait for the next key.
      if (handlers.contains(token)) handler(key);
    }
  }

  std::map<Token, Handler> handlers;
  bool refuse = false;
  int installs = 0;
  int removals = 0;
  Token nextToken = 1;
};

class EmergencyStopMonitorTests : public ::testing::Test {
 protected:
  // Declared before the monitor, which refers to it and is therefore destroyed first.
  FakeGlobalKeyMonitor platform;
  EmergencyStopMonitor monitor{platform};
  int stops = 0;
};

TEST_F(EmergencyStopMonitorTests, twoEscapes_stopOnce_andClearingDidStopRearms) {
  monitor.start([this] { ++stops; });
  platform.press(Key::escape);
  // didStop is already set by the first press, so this one is ignored.
  platform.press(Key::escape);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(monitor.didStop);

  monitor.didStop = false;
  platform.press(Key::escape);
  EXPECT_EQ(stops, 2);
}

TEST_F(EmergencyStopMonitorTests, otherKeys_neverStop) {
  monitor.start([this] { ++stops; });
  for (int i = 0; i < 5; ++i) platform.press(Key::other);
  EXPECT_EQ(stops, 0);
  EXPECT_FALSE(monitor.didStop);
  platform.press(Key::escape);
  EXPECT_EQ(stops, 1);
}

TEST_F(EmergencyStopMonitorTests, startTwice_leavesOnePlatformMonitorAndUsesTheLaterCallback) {
  int earlier = 0;
  monitor.start([&] { ++earlier; });
  monitor.start([this] { ++stops; });
  EXPECT_EQ(platform.handlers.size(), 1u);
  // The second start() takes out the first handler; left installed, it would still hear the key.
  EXPECT_EQ(platform.removals, 1);
  platform.press(Key::escape);
  EXPECT_EQ(earlier, 0);
  EXPECT_EQ(stops, 1);
}

TEST_F(EmergencyStopMonitorTests, start_rearmsAfterAStop) {
  monitor.start([this] { ++stops; });
  platform.press(Key::escape);
  ASSERT_TRUE(monitor.didStop);
  monitor.start([this] { ++stops; });
  EXPECT_FALSE(monitor.didStop);
  platform.press(Key::escape);
  EXPECT_EQ(stops, 2);
}

TEST_F(EmergencyStopMonitorTests, stopMonitoring_removesTheMonitorAndClearsDidStop) {
  monitor.start([this] { ++stops; });
  platform.press(Key::escape);
  monitor.stopMonitoring();
  EXPECT_TRUE(platform.handlers.empty());
  EXPECT_FALSE(monitor.didStop);
  EXPECT_FALSE(monitor.isMonitoring());
  platform.press(Key::escape);
  EXPECT_EQ(stops, 1);

  monitor.stopMonitoring();
  EXPECT_EQ(platform.removals, 1) << "nothing left to remove";
}

TEST_F(EmergencyStopMonitorTests, refusedInstall_leavesNoMonitor) {
  platform.refuse = true;
  monitor.start([this] { ++stops; });
  EXPECT_FALSE(monitor.isMonitoring());
  // The refused install returned no token, so there is nothing to hand back.
  monitor.stopMonitoring();
  EXPECT_EQ(platform.removals, 0);
}

TEST_F(EmergencyStopMonitorTests, stopCallbackMayStopMonitoring) {
  monitor.start([this] {
    ++stops;
    // Removes the handler while it is still running, so the monitor must cope with losing its
    // installation in the middle of a key press.
    monitor.stopMonitoring();
  });
  platform.press(Key::escape);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(platform.handlers.empty());
}

TEST(EmergencyStopMonitorLifetimeTests, handlerOutlivingItsMonitor_doesNothing) {
  FakeGlobalKeyMonitor platform;
  int stops = 0;
  {
    EmergencyStopMonitor monitor(platform);
    monitor.start([&] { ++stops; });
  }
  // Destroying the monitor object leaves the platform's monitor in place.
  ASSERT_EQ(platform.handlers.size(), 1u);
  // The handler is still installed but its monitor is destroyed, so it has to notice that and
  // return without touching the object or calling back.
  platform.press(Key::escape);
  EXPECT_EQ(stops, 0);
}

}  // namespace
}  // namespace tavrin
