/*
 * Runs the uinput access check against ordinary files in a temporary directory, so the real device
 * node plays no part. Each test sets up one state of the node, missing, unwritable or writable,
 * and compares the grant and the text of the reason. The two tests that create a node go through
 * checkAsUser, because root would pass whatever the file mode says.
 */
#include "platform/uinput/UinputInputTrust.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrin {
namespace {

constexpr uid_t nobody = 65534;

// The check as an unprivileged user sees it: root may write anything, so
// the test drops to "nobody" in a child process when it runs as root.
InputTrust::Check checkAsUser(const std::string& path) {
  if (::geteuid() != 0) {
    return UinputInputTrust(path).check();
  }
  std::array<int, 2> pipe{};
  if (::pipe(pipe.data()) != 0) return {false, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(2);
    const auto check = UinputInputTrust(path).check();
    // The first character carries the grant and the rest the reason, so a granted check without a
    // reason arrives as just "1".
    const std::string line = (check.granted ? "1" : "0") + check.reason;
    const bool written = ::write(pipe[1], line.data(), line.size()) == ssize_t(line.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe[1]);
  std::string line;
  std::array<char, 512> buffer{};
  ssize_t n = 0;
  while ((n = ::read(pipe[0], buffer.data(), buffer.size())) > 0) line.append(buffer.data(), std::size_t(n));
  ::close(pipe[0]);
  // Waiting comes after reading to the end of the pipe; a child blocked on a full pipe would
  // otherwise never exit.
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line.empty()) return {false, "child failed"};
  return {line[0] == '1', line.substr(1)};
}

class UinputInputTrustTests : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "uinput-trust.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // mkdtemp makes the directory with mode 0700; 0755 lets the unprivileged child reach the node
    // inside.
    directory = pattern;
    ::chmod(directory.c_str(), 0755);
    node = directory / "uinput";
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  void makeNode(mode_t mode) {
    const int fd = ::open(node.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The umask cuts the mode given to open, for example 0666 to 0644 under 022, so the exact mode
    // is set afterwards.
    ASSERT_EQ(::chmod(node.c_str(), mode), 0);
  }

  std::filesystem::path directory;
  std::filesystem::path node;
};

TEST_F(UinputInputTrustTests, missingNode_saysToLoadTheModule) {
  const auto check = UinputInputTrust(node.string()).check();
  EXPECT_FALSE(check.granted);
  EXPECT_FALSE(uinputWritable(node.string()));
  EXPECT_NE(check.reason.find(node.string() + " is missing"), std::string::npos) << check.reason;
  EXPECT_NE(check.reason.find("sudo modprobe uinput"), std::string::npos) << check.reason;
}

TEST_F(UinputInputTrustTests, nodeThisUserCannotWrite_pointsAtTheUdevRule) {
  makeNode(0600);  // owned by whoever runs the test; the check runs as another user when that is root
  // An owner may write to a 0600 file, so without root the owner's write bit has to go too.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(node.c_str(), 0400), 0);
  }
  const auto check = checkAsUser(node.string());
  EXPECT_FALSE(check.granted);
  EXPECT_NE(check.reason.find("may not write to " + node.string()), std::string::npos) << check.reason;
  EXPECT_NE(check.reason.find(UinputInputTrust::udevRule), std::string::npos) << check.reason;
  EXPECT_NE(check.reason.find("log out and in again"), std::string::npos) << check.reason;
}

TEST_F(UinputInputTrustTests, writableNode_isGranted) {
  makeNode(0666);
  const auto check = checkAsUser(node.string());
  EXPECT_TRUE(check.granted) << check.reason;
  EXPECT_TRUE(check.reason.empty());
}

}  // namespace
}  // namespace tavrin
