#include "HeadlessReceiverFixture.h"
#include "support/ProcessMappings.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string procFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first number after `label` on its line, or -1.
long long field(const std::string& text, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex("(^|\n)" + label + R"([:\s]+(\d+|unlimited))"))) return -1;
  return match[2] == "unlimited" ? std::numeric_limits<long long>::max() : std::stoll(match[2]);
}

class ProcessHardeningTests : public test::HeadlessReceiverFixture {
 protected:
  // Up, with its credential store chosen: keys may be in memory from here on.
  static void waitUntilRunning(test::ChildProcess& receiver) {
    const auto lines = readUntil(receiver, std::regex("^status: Bluetooth unavailable or off$"));
    ASSERT_FALSE(lines.empty()) << "the receiver did not start";
    ASSERT_EQ(lines.back(), "status: Bluetooth unavailable or off");
  }
};

// Whether some mapping of the process is locked and left out of dumps: the
// pages that hold its keys.
bool hasLockedUndumpedPages(pid_t pid) {
  const auto mappings = test::processMappings(pid);
  return std::any_of(mappings.begin(), mappings.end(),
                     [](const test::ProcessMapping& mapping) { return mapping.has("lo") && mapping.has("dd"); });
}

TEST_F(ProcessHardeningTests, asAnOrdinaryUser_dumpableNoCoreFilesKeysLockedAndRestLockedOnlyWhereAllowed) {
  test::ChildProcess receiver(asOrdinaryUser({"--headless"}, "pair\n"));
  waitUntilRunning(receiver);
  const std::string status = procFile(receiver.pid(), "status");
  const auto uid = field(status, "Uid");
  ASSERT_GT(uid, 0) << status;

  // Dumpable: the desktop portal, running as the same user, must be able to
  // open /proc/<pid>/root to tell who is calling.
  struct stat owner{};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(receiver.pid()) + "/status").c_str(), &owner), 0);
  EXPECT_EQ(static_cast<long long>(owner.st_uid), uid)
      << "/proc/<pid>/status belongs to root: the process is not dumpable";

  const std::string limits = procFile(receiver.pid(), "limits");
  EXPECT_TRUE(std::regex_search(limits, std::regex(R"(\nMax core file size +0 +0 +bytes)"))) << limits;
  EXPECT_TRUE(hasLockedUndumpedPages(receiver.pid())) << "no page for keys is locked and left out of dumps";

  // Without CAP_IPC_LOCK, locking everything is only safe with no limit:
  // then only the key pages are locked.
  const bool unlimited = field(limits, "Max locked memory") == std::numeric_limits<long long>::max();
  if (unlimited) {
    EXPECT_GT(field(status, "VmLck"), 64) << status;
  } else {
    EXPECT_GT(field(status, "VmLck"), 0) << status;
    EXPECT_LE(field(status, "VmLck"), 64) << "more than the key pages locked under a limit: " << status;
  }
  RecordProperty("VmLck_kB", std::to_string(field(status, "VmLck")));

  // And it goes on working.
  expectPairingCode(receiver);
}

TEST_F(ProcessHardeningTests, asRootWithTheOption_locksItsMemory) {
  if (!runningAsRoot()) {
    GTEST_SKIP() << "needs root (CAP_IPC_LOCK) to lock memory beyond RLIMIT_MEMLOCK";
  }
  test::ChildProcess receiver(options({"--headless"}, "pair\n"));
  waitUntilRunning(receiver);
  const std::string status = procFile(receiver.pid(), "status");
  EXPECT_GT(field(status, "VmLck"), 64) << status;
  EXPECT_TRUE(hasLockedUndumpedPages(receiver.pid()));
  EXPECT_TRUE(std::regex_search(procFile(receiver.pid(), "limits"), std::regex(R"(\nMax core file size +0 +0 +bytes)")));
  RecordProperty("VmLck_kB", std::to_string(field(status, "VmLck")));
  RecordProperty("VmRSS_kB", std::to_string(field(status, "VmRSS")));

  expectPairingCode(receiver);
}

}  // namespace
}  // namespace tavrin
