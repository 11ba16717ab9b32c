#include "output/SerialQueue.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "platform/rtkit/RealtimeKitServices.h"
#include "pointer/Tick.h"
#include "support/EventLoop.h"
#include "support/PrivateSessionBus.h"
#include "support/SilentNameOwner.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

struct Observed {
  int policy = -1;
  int priority = -1;
  int nice = 0;
};

// What the kernel says about one thread.
Observed observe(pid_t tid) {
  Observed seen;
  seen.policy = ::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
  sched_param param{};
  ::sched_getparam(tid, &param);
  seen.priority = param.sched_priority;
  errno = 0;
  seen.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return seen;
}

// The scheduler's answer, waited for in the event loop as the receiver's
// own loop would deliver it.
ThreadScheduling raiseAndWait(QDBusConnection bus, pid_t tid) {
  RealtimeKitScheduler scheduler(std::move(bus));
  std::optional<ThreadScheduling> granted;
  scheduler.raise(tid, [&](const ThreadScheduling& answer) { granted = answer; });
  EXPECT_TRUE(test::runEventLoopUntil([&] { return granted.has_value(); }, 5s)) << "no answer";
  return granted.value_or(ThreadScheduling{});
}

QDBusConnection connectTo(const std::string& address) {
  static int count = 0;
  return QDBusConnection::connectToBus(QString::fromStdString(address),
                                       QStringLiteral("rtkit-test-%1").arg(++count));
}

// The real poster thread: a queue idle on its timer, as in the receiver.
// rtkit-daemon and polkitd start as root and drop to their own users; the
// bus's rules let only those users own their names.
bool canRunDaemons() {
  return ::geteuid() == 0;
}
constexpr const char* daemonsNeedRoot = "needs root: rtkit-daemon and polkitd start as root";

class RealtimeKitSchedulerTests : public ::testing::Test {
 protected:
  SerialQueue queue{[] {}, tickPeriod};

  pid_t posterThread() {
    queue.sync([] {});
    return queue.threadId();
  }
  // The thread's own view, from inside it.
  int policyFromInside() {
    int policy = -1;
    queue.sync([&] { policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; });
    return policy;
  }
};

TEST_F(RealtimeKitSchedulerTests, rtkitGrants_threadRunsRoundRobinAtAModestPriority) {
  if (!canRunDaemons()) GTEST_SKIP() << daemonsNeedRoot;
  test::RealtimeKitServices services(true, true);
  const pid_t tid = posterThread();

  const auto result = raiseAndWait(connectTo(services.address()), tid);

  ASSERT_EQ(result.kind, ThreadScheduling::Kind::realtime) << result.reportLine();
  EXPECT_EQ(result.value, RealtimeKitScheduler::wantedPriority);
  EXPECT_EQ(result.reportLine(), "poster_scheduling=realtime 5 (rtkit)");
  const auto seen = observe(tid);
  EXPECT_EQ(seen.policy, SCHED_RR);
  EXPECT_EQ(seen.priority, RealtimeKitScheduler::wantedPriority);
  EXPECT_EQ(policyFromInside(), SCHED_RR);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_RTTIME, &limit), 0);
  EXPECT_NE(limit.rlim_max, RLIM_INFINITY) << "a real-time thread without a CPU-time bound";
  EXPECT_LE(limit.rlim_max, 200'000u);
  EXPECT_EQ(observe(::gettid()).policy, SCHED_OTHER) << "only the poster's thread";
}

// rtkit refusing (no polkit to ask, so it fails every request), absent, or
// no bus at all: the thread is never real-time, and the result says what
// it got, as the kernel reports it.
TEST_F(RealtimeKitSchedulerTests, rtkitRefusingOrAbsent_fallsBackAndSaysSo) {
  struct Case {
    const char* name;
    bool rtkit;
    bool polkit;
    bool bus;
    const char* mentioned;
  };
  const Case cases[] = {
      {"rtkit refusing (no polkit)", true, false, true, "rtkit: org.freedesktop.DBus.Error."},
      {"rtkit absent", false, true, true, "rtkit: org.freedesktop.DBus.Error.ServiceUnknown"},
      {"no system bus", false, false, false, "rtkit: no system bus"},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.rtkit || c.polkit) && !canRunDaemons()) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
      continue;
    }
    SerialQueue thread([] {}, 1s);
    thread.sync([] {});
    const pid_t tid = thread.threadId();
    // The thread starts at the process's nice, which need not be 0 (a
    // build machine may run the tests under nice).
    const int startNice = observe(tid).nice;
    test::RealtimeKitServices services(c.rtkit, c.polkit);
    const auto result =
        raiseAndWait(c.bus ? connectTo(services.address()) : connectTo("unix:path=/nonexistent"), tid);

    EXPECT_NE(result.kind, ThreadScheduling::Kind::realtime);
    EXPECT_NE(result.how.find(c.mentioned), std::string::npos) << result.how;
    const auto seen = observe(tid);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    if (result.kind == ThreadScheduling::Kind::raisedNice) {
      EXPECT_EQ(seen.nice, result.value);
      EXPECT_LT(result.value, 0);
    } else {
      EXPECT_EQ(seen.nice, startNice) << "left as it was";
      EXPECT_EQ(result.reportLine().rfind("poster_scheduling=normal (", 0), 0u);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << daemonsNeedRoot << " (not run: " << skipped << ")";
}

// rtkit's name owned by a service that never answers: raise() returns at
// once, and the answer (the fallback, naming rtkit's silence) comes within
// the scheduler's bounds, not the bus's 25 s default.
TEST_F(RealtimeKitSchedulerTests, rtkitNeverAnswering_raiseReturnsAtOnceAndAnswersWithinItsBound) {
  // No daemon is needed, so any bus that lets this user own the name will do.
  const test::TemporaryDirectory directory;
  const test::PrivateSessionBus bus(directory.path());
  const test::SilentNameOwner silent(bus.address(), "org.freedesktop.RealtimeKit1");
  RealtimeKitScheduler scheduler(connectTo(bus.address()));
  const pid_t tid = posterThread();
  std::optional<ThreadScheduling> granted;

  const auto asked = std::chrono::steady_clock::now();
  scheduler.raise(tid, [&](const ThreadScheduling& answer) { granted = answer; });
  const auto returned = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(test::runEventLoopUntil([&] { return granted.has_value(); }, 10s));
  const auto answered = std::chrono::steady_clock::now() - asked;

  EXPECT_LT(returned, 100ms);
  // Three bounds at most, with room for a loaded machine.
  EXPECT_LT(answered, std::chrono::milliseconds(3 * RealtimeKitScheduler::callTimeoutMs) + 1s);
  EXPECT_NE(granted->how.find("org.freedesktop.DBus.Error.NoReply"), std::string::npos) << granted->how;
  EXPECT_NE(granted->kind, ThreadScheduling::Kind::realtime);
}

}  // namespace
}  // namespace tavrin
