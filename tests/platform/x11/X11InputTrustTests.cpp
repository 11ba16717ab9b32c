/*
 * Checks when an X display counts as usable for input, and how a change of that answer reaches
 * listeners. Some tests call the trust check directly; others wrap it in the permission object,
 * which polls it on the Qt event loop and signals changes. Servers are stopped, frozen, started
 * without an extension or left out altogether to produce each refusal.
 */
#include "output/AccessibilityPermission.h"
#include "platform/x11/X11InputTrust.h"
#include "support/EventLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/XvfbServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The permission object polling the real trust check while the display
// comes and goes.
class X11InputTrustTests : public ::testing::Test {
 protected:
  void watch(AccessibilityPermission& permission) {
    // The lambda holds references to the fixture and the permission. Tests create the permission
    // locally, so it is gone before the fixture's members are.
    QObject::connect(&permission, &AccessibilityPermission::isGrantedChanged, [this, &permission] {
      changes.push_back(permission.isGranted());
      ++grantedSignals;
    });
  }

  std::unique_ptr<test::XvfbServer> xvfb = std::make_unique<test::XvfbServer>(1280, 800);
  std::vector<bool> changes;
  int grantedSignals = 0;
};

TEST_F(X11InputTrustTests, displayGoesAway_trustIsLostOnce_thenReturnsWithTheDisplay) {
  const std::string display = xvfb->display();
  AccessibilityPermission permission(std::make_unique<X11InputTrust>(display));
  watch(permission);
  EXPECT_TRUE(permission.isGranted());
  EXPECT_TRUE(permission.denialReason().isEmpty());

  permission.startMonitoring(0.02);
  test::runEventLoopFor(150ms);
  EXPECT_TRUE(changes.empty()) << "polling an unchanged state announces nothing";

  xvfb->stop();
  ASSERT_TRUE(test::runEventLoopUntil([this] { return !changes.empty(); }, 3s));
  // Polling goes on while the display is down; this extra time would reveal a repeated
  // announcement of the same loss.
  test::runEventLoopFor(150ms);
  EXPECT_EQ(changes, std::vector<bool>{false});
  EXPECT_EQ(grantedSignals, 1);
  EXPECT_FALSE(permission.isGranted());
  EXPECT_THAT(permission.denialReason().toStdString(), HasSubstr(display));

  try {
    // The new server is built before the assignment destroys the old object, so the display name
    // is free only because stop() ran earlier. Reusing the name lets the same trust object find it
    // again.
    xvfb = std::make_unique<test::XvfbServer>(1280, 800, std::vector<std::string>{display});
  } catch (const std::exception&) {
    GTEST_SKIP() << "another server took " << display << " in the meantime";
  }
  ASSERT_TRUE(test::runEventLoopUntil([this] { return changes.size() == 2; }, 3s));
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
  EXPECT_TRUE(permission.isGranted());
  EXPECT_TRUE(permission.denialReason().isEmpty());
}

// A stopped server must cost the main thread a bounded wait, not all of it.
TEST_F(X11InputTrustTests, frozenDisplay_isNotTrustedWithinABoundedWait_andTrustedAgainWhenItThaws) {
  X11InputTrust trust(xvfb->display());
  ASSERT_TRUE(trust.check().granted);
  // SIGSTOP leaves the process and its sockets in place but unanswering, unlike a stopped server,
  // whose connections fail.
  ASSERT_EQ(::kill(xvfb->pid(), SIGSTOP), 0);
  const auto before = std::chrono::steady_clock::now();
  const auto frozen = trust.check();
  const auto waited = std::chrono::steady_clock::now() - before;
  ::kill(xvfb->pid(), SIGCONT);
  EXPECT_FALSE(frozen.granted);
  EXPECT_THAT(frozen.reason, HasSubstr("does not answer"));
  EXPECT_LT(waited, 2s);
  EXPECT_TRUE(test::runEventLoopUntil([&] { return trust.check().granted; }, 5s));
}

TEST_F(X11InputTrustTests, displayWithoutXTest_isNotTrusted) {
  const test::XvfbServer noXTest(1280, 800, {"-extension", "XTEST"});
  const auto check = X11InputTrust(noXTest.display()).check();
  EXPECT_FALSE(check.granted);
  EXPECT_THAT(check.reason, HasSubstr("XTEST"));
  // The counterexample: a server with its default extensions is granted, so the refusal above
  // comes from the missing one.
  EXPECT_TRUE(X11InputTrust(xvfb->display()).check().granted);
}

TEST_F(X11InputTrustTests, noDisplayAtAll_isNotTrusted) {
  // Must precede the permission, whose trust check is given no display name and so depends on the
  // environment.
  const test::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  AccessibilityPermission permission(std::make_unique<X11InputTrust>());
  watch(permission);
  EXPECT_FALSE(permission.isGranted());
  EXPECT_THAT(permission.denialReason().toStdString(), HasSubstr("DISPLAY"));
  // A request that leaves the answer at denied must not signal a change.
  permission.request();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(grantedSignals, 0);
}

}  // namespace
}  // namespace tavrin
