/*
 * Checks how a permission object follows the answer of an input trust and announces changes in it.
 * The object reads the trust when it is built, on request(), on a monitoring timer and when the
 * trust itself reports a change. The tests alter the answer through state shared with a fake,
 * trigger one of these paths, and compare the signals received with the state now held. The
 * granted flag and the denial reason have separate signals, each sent only when its own value
 * changes. The timer tests run a real event loop with short intervals.
 */
#include "output/AccessibilityPermission.h"
#include "support/EventLoop.h"
#include "support/FakeInputTrust.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::FakeInputTrust;

class AccessibilityPermissionTests : public ::testing::Test {
 protected:
  // The answer is set before construction because the constructor already checks the trust. The
  // signals are connected after it, so the first state can never show up in the counters. The
  // lambdas use the fixture, which outlives the permission held in the test body, and the raw
  // pointer is used only while its own object is emitting.
  std::unique_ptr<AccessibilityPermission> make(bool granted, std::string reason = {}) {
    trust->answer = {granted, std::move(reason)};
    auto permission = std::make_unique<AccessibilityPermission>(std::make_unique<FakeInputTrust>(trust));
    QObject::connect(permission.get(), &AccessibilityPermission::isGrantedChanged, [this, raw = permission.get()] {
      changes.push_back(raw->isGranted());
      ++grantedSignals;
    });
    QObject::connect(permission.get(), &AccessibilityPermission::denialReasonChanged, [this] { ++reasonSignals; });
    return permission;
  }

  // The fake inside the permission holds the same state, so a test can change answers and read the
  // counters after giving the fake away, even once the permission is destroyed.
  std::shared_ptr<FakeInputTrust::State> trust = std::make_shared<FakeInputTrust::State>();
  std::vector<bool> changes;
  int grantedSignals = 0;
  int reasonSignals = 0;
};

TEST_F(AccessibilityPermissionTests, construction_takesTheStateAtOnce) {
  const auto granted = make(true);
  EXPECT_TRUE(granted->isGranted());
  EXPECT_TRUE(granted->denialReason().isEmpty());

  const auto denied = make(false, "Cannot reach the X display :9.");
  EXPECT_FALSE(denied->isGranted());
  EXPECT_EQ(denied->denialReason(), QStringLiteral("Cannot reach the X display :9."));
  EXPECT_TRUE(changes.empty()) << "the first state is not a change";
}

TEST_F(AccessibilityPermissionTests, request_whenAlreadyTrusted_announcesNothing) {
  const auto permission = make(true);
  permission->request();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(grantedSignals, 0);
  // One check from construction and one from request().
  EXPECT_EQ(trust->checks, 2) << "request checks again";
}

TEST_F(AccessibilityPermissionTests, request_findingAChange_callsOnChangeOnceAndEmits) {
  const auto permission = make(false, "No X display: DISPLAY is not set.");
  trust->answer = {true, {}};
  permission->request();
  // The second request finds the state the first one already announced, so the counters below stay
  // at one.
  permission->request();
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_EQ(grantedSignals, 1);
  EXPECT_TRUE(permission->isGranted());
  EXPECT_TRUE(permission->denialReason().isEmpty());
  EXPECT_EQ(reasonSignals, 1);
}

TEST_F(AccessibilityPermissionTests, request_asksTheTrustFirstAndSeesItsAnswerAtOnce) {
  const auto permission = make(false, "The desktop has not allowed this program to control the pointer.");
  // The plain answer is still a denial here; the grant comes only with the request. A permission
  // that checked before asking would go on reporting the denial.
  trust->answerAfterRequest = FakeInputTrust::Check{true, {}};
  permission->request();
  EXPECT_EQ(trust->requests, 1);
  EXPECT_TRUE(permission->isGranted()) << "the check after the request sees what it changed";
  EXPECT_EQ(changes, std::vector<bool>{true});
}

// A trust that hears its answer later (a service on the bus) says so at
// once, without waiting for the next poll.
TEST_F(AccessibilityPermissionTests, trustTellingAChange_isAnnouncedWithoutPolling) {
  const auto permission = make(false, "Asking the pointer service whether this user may have a pointer.");
  // Construction must have installed the callback, and the test has to end here if it did not,
  // since calling an empty function would throw.
  ASSERT_TRUE(trust->changed);
  trust->answer = {true, {}};
  // The callback carries no answer, so the permission has to check the trust again to learn the
  // new state.
  trust->changed();
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_TRUE(permission->isGranted());
  EXPECT_TRUE(permission->denialReason().isEmpty());
}

TEST_F(AccessibilityPermissionTests, polling_neverRequests) {
  const auto permission = make(false, "Not yet.");
  permission->startMonitoring(0.005);
  // Construction accounts for one of these checks, so at least three more happen under monitoring,
  // none of which may ask.
  ASSERT_TRUE(test::runEventLoopUntil([this] { return trust->checks >= 4; }, 2s));
  EXPECT_EQ(trust->requests, 0) << "only the user's request may prompt";
}

TEST_F(AccessibilityPermissionTests, change_updatesTheStateAndEmitsOnce) {
  const auto permission = make(true);
  trust->answer = {false, "gone"};
  permission->request();
  EXPECT_FALSE(permission->isGranted());
  EXPECT_EQ(grantedSignals, 1);
}

TEST_F(AccessibilityPermissionTests, newReasonWhileStillDenied_isAvailableWithoutAChange) {
  const auto permission = make(false, "Cannot reach the X display :9.");
  trust->answer = {false, "The X display :9 does not offer the XTEST extension."};
  permission->request();
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(grantedSignals, 0);
  // The text changed while the flag did not, so only the reason's signal fires.
  EXPECT_EQ(reasonSignals, 1);
  EXPECT_EQ(permission->denialReason(), QStringLiteral("The X display :9 does not offer the XTEST extension."));
}

TEST_F(AccessibilityPermissionTests, polling_announcesOnlyChanges) {
  const auto permission = make(true);
  permission->startMonitoring(0.005);
  ASSERT_TRUE(test::runEventLoopUntil([this] { return trust->checks >= 5; }, 2s));
  EXPECT_TRUE(changes.empty()) << "an unchanged state is never announced";

  trust->answer = {false, "gone"};
  const int before = trust->checks;
  // Waiting for five more checks lets several of them see the same denial; a single entry in
  // changes then shows that the repeats were silent.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return trust->checks >= before + 5; }, 2s));
  EXPECT_EQ(changes, std::vector<bool>{false});
  EXPECT_EQ(grantedSignals, 1);

  trust->answer = {true, {}};
  ASSERT_TRUE(test::runEventLoopUntil([this] { return changes.size() == 2; }, 2s));
  EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

TEST_F(AccessibilityPermissionTests, startMonitoringAgain_replacesTheTimer) {
  const auto permission = make(true);
  permission->startMonitoring(0.005);
  permission->startMonitoring(3600);
  // Counted after both calls, so only checks during the wait matter. In those 100 ms a surviving 5
  // ms timer would have had time for about twenty.
  const int before = trust->checks;
  test::runEventLoopFor(100ms);
  EXPECT_EQ(trust->checks, before) << "the 5 ms timer is gone";
}

// Asked for the same pace at every change (each command), the timer keeps
// running: restarting it would put the next check off for as long as
// commands come.
TEST_F(AccessibilityPermissionTests, startMonitoringAgainAtTheSamePace_keepsTheTimer) {
  const auto permission = make(true);
  permission->startMonitoring(0.05);
  const int before = trust->checks;
  EXPECT_TRUE(test::runEventLoopUntil(
      [&] {
        // The condition runs again and again while the loop waits, so the pace is asked for
        // repeatedly during the 50 ms that one interval needs.
        permission->startMonitoring(0.05);
        return trust->checks > before;
      },
      2s))
      << "a check came while the pace was asked again and again";
}

TEST_F(AccessibilityPermissionTests, destroyed_stopsPolling) {
  auto permission = make(true);
  permission->startMonitoring(0.005);
  permission.reset();
  const int before = trust->checks;
  // Ten intervals of the old timer, long enough for one that was still running to show up in the
  // counter.
  test::runEventLoopFor(50ms);
  EXPECT_EQ(trust->checks, before);
}

}  // namespace
}  // namespace tavrin
