#include "output/SerialQueue.h"
#include "platform/rtkit/RealtimeKitScheduler.h"
#include "platform/rtkit/RealtimeKitServices.h"
#include "pointer/Tick.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>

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

QDBusConnection connectTo(const std::string& address) {
  static int count = 0;
  return QDBusConnection::connectToBus(QString::fromStdString(address),
                                       QStringLiteral("rtkit-test-%1").arg(++count));
}

// The real poster thread: a queue idle on its timer, as in the receiver.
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
  test::RealtimeKitServices services(true, true);
  RealtimeKitScheduler scheduler(connectTo(services.address()));
  const pid_t tid = posterThread();

  const auto result = scheduler.raise(tid);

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SerialQueue thread([] {}, 1s);
    thread.sync([] {});
    const pid_t tid = thread.threadId();
    test::RealtimeKitServices services(c.rtkit, c.polkit);
    RealtimeKitScheduler scheduler(c.bus ? connectTo(services.address()) : connectTo("unix:path=/nonexistent"));

    const auto result = scheduler.raise(tid);

    EXPECT_NE(result.kind, ThreadScheduling::Kind::realtime);
    EXPECT_NE(result.how.find(c.mentioned), std::string::npos) << result.how;
    const auto seen = observe(tid);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    if (result.kind == ThreadScheduling::Kind::raisedNice) {
      EXPECT_EQ(seen.nice, result.value);
      EXPECT_LT(result.value, 0);
    } else {
      EXPECT_EQ(seen.nice, 0);
      EXPECT_EQ(result.reportLine().rfind("poster_scheduling=normal (", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace tavrin
