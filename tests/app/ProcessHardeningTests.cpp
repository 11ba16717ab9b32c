#include "HeadlessReceiverFixture.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <limits>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;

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
  // The receiver as a user other than root, for whom being dumpable shows:
  // the files in /proc/<pid> belong to the process's user while it is
  // dumpable, to root once it is not (the folder itself keeps its user). Run as root, the tests drop to nobody for it (through a
  // copy of the program, which nobody may not reach in the build tree).
  test::ChildProcess::Options asOrdinaryUser(std::vector<std::string> arguments, std::string input) {
    auto result = exactOptions(std::move(arguments), std::move(input));
    if (!runningAsRoot()) return result;
    const fs::path copy = home_.path() / "tavrin-receiver";
    fs::copy_file(result.arguments.front(), copy);
    EXPECT_EQ(::chown(home_.path().c_str(), nobody, nobody), 0);
    result.arguments.front() = copy.string();
    result.arguments.insert(result.arguments.begin(),
                            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return result;
  }

  // Up, with its credential store chosen: keys may be in memory from here on.
  static void waitUntilRunning(test::ChildProcess& receiver) {
    const auto lines = readUntil(receiver, std::regex("^status: Bluetooth unavailable or off$"));
    ASSERT_FALSE(lines.empty()) << "the receiver did not start";
    ASSERT_EQ(lines.back(), "status: Bluetooth unavailable or off");
  }
};

TEST_F(ProcessHardeningTests, asAnOrdinaryUser_notDumpableNoCoreFilesAndLockedOnlyWhereAllowed) {
  test::ChildProcess receiver(asOrdinaryUser({"--headless"}, "pair\n"));
  waitUntilRunning(receiver);
  const std::string status = procFile(receiver.pid(), "status");
  const auto uid = field(status, "Uid");
  ASSERT_GT(uid, 0) << status;

  struct stat owner{};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(receiver.pid()) + "/status").c_str(), &owner), 0);
  EXPECT_EQ(owner.st_uid, 0u) << "/proc/<pid>/status belongs to the receiver's user " << uid << ": it is dumpable";

  const std::string limits = procFile(receiver.pid(), "limits");
  EXPECT_TRUE(std::regex_search(limits, std::regex(R"(\nMax core file size +0 +0 +bytes)"))) << limits;

  // Without CAP_IPC_LOCK, locking everything is only safe with no limit.
  const bool unlimited = field(limits, "Max locked memory") == std::numeric_limits<long long>::max();
  if (unlimited) {
    EXPECT_GT(field(status, "VmLck"), 0) << status;
  } else {
    EXPECT_EQ(field(status, "VmLck"), 0) << status;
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
  EXPECT_GT(field(status, "VmLck"), 0) << status;
  EXPECT_TRUE(std::regex_search(procFile(receiver.pid(), "limits"), std::regex(R"(\nMax core file size +0 +0 +bytes)")));
  RecordProperty("VmLck_kB", std::to_string(field(status, "VmLck")));
  RecordProperty("VmRSS_kB", std::to_string(field(status, "VmRSS")));

  expectPairingCode(receiver);
}

}  // namespace
}  // namespace tavrin
