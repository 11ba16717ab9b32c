#include "platform/uinput/UinputInputTrust.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

constexpr uid_t nobody = 65534;

// The check as an unprivileged user sees it: root may write anything, so
// the test drops to "nobody" in a child process when it runs as root.
InputTrust::Check checkAsUser(const std::string& path, UinputInputTrust::ServiceCheck service = {}) {
  if (::geteuid() != 0) {
    return UinputInputTrust(path, std::move(service)).check();
  }
  std::array<int, 2> pipe{};
  if (::pipe(pipe.data()) != 0) return {false, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(2);
    const auto check = UinputInputTrust(path, std::move(service)).check();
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

using Refusal = PointerServiceClient::Refusal;

// A node this user cannot write: the pointer service's answer decides, and
// each refusal says what the user can do.
TEST_F(UinputInputTrustTests, nodeThisUserCannotWrite_followsThePointerService) {
  makeNode(0600);  // owned by whoever runs the test; the check runs as another user when that is root
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(node.c_str(), 0400), 0);
  }
  struct Case {
    const char* name;
    std::optional<Refusal> refusal;  // none: the service allows
    std::vector<std::string> reasonHas;
  };
  const std::vector<Case> cases{
      {"allowed", std::nullopt, {}},
      {"refused", Refusal{Refusal::Kind::notAuthorized, "no"}, {"pointer service refused", "Log in at the seat"}},
      {"not installed", Refusal{Refusal::Kind::missing, "unknown"},
       {"may not write to " + node.string(), "pointer service is not installed", "Install the package"}},
      {"no uinput", Refusal{Refusal::Kind::noUinput, "ENOENT"}, {node.string() + " is missing", "sudo modprobe uinput"}},
      {"no bus", Refusal{Refusal::Kind::noBus, "no socket"}, {"system bus", "no socket", "desktop session"}},
      {"failed", Refusal{Refusal::Kind::failed, "broke"}, {"pointer service failed: broke", "journalctl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    const auto check = checkAsUser(node.string(), [&, refusal = c.refusal](auto then) {
      ++asked;
      if (refusal) {
        then(std::unexpected(*refusal));
      } else {
        then({});
      }
    });
    EXPECT_EQ(check.granted, !c.refusal.has_value()) << check.reason;
    EXPECT_EQ(check.reason.empty(), !c.refusal.has_value()) << check.reason;
    for (const auto& part : c.reasonHas) {
      EXPECT_NE(check.reason.find(part), std::string::npos) << check.reason;
    }
    if (::geteuid() != 0) {
      EXPECT_EQ(asked, 1);  // as root it was asked in the child
    }
  }
}

TEST_F(UinputInputTrustTests, writableNode_isGrantedWithoutAskingTheService) {
  makeNode(0666);
  const auto check = checkAsUser(node.string(), [](auto then) {
    then(std::unexpected(Refusal{Refusal::Kind::notAuthorized, "asked"}));
  });
  EXPECT_TRUE(check.granted) << check.reason;
  EXPECT_TRUE(check.reason.empty());
}

// The service answers later, as over the bus: a check never waits for it,
// asks once at a time, and the change handler hears each new answer.
TEST_F(UinputInputTrustTests, serviceAnsweringLater_neverHoldsTheCheck_andTellsEachChange) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any node; the as-nobody path is covered by the table above";
  }
  makeNode(0400);
  std::vector<std::function<void(UinputInputTrust::Answer)>> waiting;
  int changes = 0;
  UinputInputTrust trust(node.string(), [&](auto then) { waiting.push_back(std::move(then)); });
  trust.setChangeHandler([&] { ++changes; });

  auto check = trust.check();
  EXPECT_FALSE(check.granted);
  EXPECT_EQ(check.reason, UinputInputTrust::askingReason);
  trust.check();
  ASSERT_EQ(waiting.size(), 1u) << "one question at a time";
  EXPECT_EQ(changes, 0);

  std::exchange(waiting, {}).front()({});
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(trust.check().granted);
  ASSERT_EQ(waiting.size(), 1u) << "each check asks again, the last answer serves meanwhile";

  std::exchange(waiting, {}).front()({});
  EXPECT_EQ(changes, 1) << "the same answer is no change";

  EXPECT_TRUE(trust.check().granted);
  std::exchange(waiting, {}).front()(std::unexpected(Refusal{Refusal::Kind::notAuthorized, "switched away"}));
  EXPECT_EQ(changes, 2);
  check = trust.check();
  EXPECT_FALSE(check.granted);
  EXPECT_NE(check.reason.find("pointer service refused"), std::string::npos) << check.reason;

  // An answer that comes after the trust is gone reaches nobody.
  waiting.clear();
  int goneChanges = 0;
  {
    UinputInputTrust gone(node.string(), [&](auto then) { waiting.push_back(std::move(then)); });
    gone.setChangeHandler([&] { ++goneChanges; });
    gone.check();
  }
  ASSERT_EQ(waiting.size(), 1u);
  waiting.front()({});
  EXPECT_EQ(goneChanges, 0);
}

// A refused receiver asks again less and less often while the answer stays
// (every ask costs the service a polkit check and a log line), never more
// than a minute apart; at once when told its session became active; and at
// every check again once allowed, so a grant taken away shows.
TEST_F(UinputInputTrustTests, refusal_isAskedAgainLessOften_upToAMinute_andAtOnceWhenAskedSoon) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any node; the service is asked only for a node this user cannot write";
  }
  makeNode(0400);
  auto now = std::chrono::steady_clock::now();
  std::vector<std::chrono::seconds> asked;  // when, from the start
  const auto start = now;
  UinputInputTrust::Answer answer = std::unexpected(Refusal{Refusal::Kind::notAuthorized, "in the background"});
  UinputInputTrust trust(
      node.string(),
      [&](auto then) {
        asked.push_back(std::chrono::duration_cast<std::chrono::seconds>(now - start));
        then(answer);
      },
      [&] { return now; });

  // The receiver checks once a second while input is not allowed.
  for (int second = 0; second <= 240; ++second, now += std::chrono::seconds(1)) trust.check();
  std::vector<long> gaps;
  for (std::size_t i = 1; i < asked.size(); ++i) gaps.push_back((asked[i] - asked[i - 1]).count());
  EXPECT_EQ(gaps, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60})) << "from " << asked.size() << " asks";

  const std::size_t before = asked.size();
  trust.askAgainSoon();
  trust.check();
  EXPECT_EQ(asked.size(), before + 1) << "asked at once after the session became active";

  // Another answer starts the wait afresh; a grant is asked at every check.
  answer = std::unexpected(Refusal{Refusal::Kind::failed, "busy"});
  now += std::chrono::seconds(2);
  trust.check();
  EXPECT_EQ(asked.size(), before + 2);
  now += std::chrono::seconds(1);
  trust.check();
  EXPECT_EQ(asked.size(), before + 3) << "a changed answer waits a second only";
  answer = {};
  now += std::chrono::seconds(2);
  EXPECT_TRUE(trust.check().granted);
  trust.check();
  trust.check();
  EXPECT_EQ(asked.size(), before + 6);
}

// The session became active while a question was out: its answer is older
// than that, so the next check asks again all the same.
TEST_F(UinputInputTrustTests, askedSoonWhileAQuestionIsOut_asksAgainAfterItsAnswer) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any node; the service is asked only for a node this user cannot write";
  }
  makeNode(0400);
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::function<void(UinputInputTrust::Answer)>> waiting;
  UinputInputTrust trust(node.string(), [&](auto then) { waiting.push_back(std::move(then)); }, [&] { return now; });
  const auto refused = [] { return std::unexpected(Refusal{Refusal::Kind::notAuthorized, "in the background"}); };
  trust.check();
  std::exchange(waiting, {}).front()(refused());
  trust.check();
  ASSERT_EQ(waiting.size(), 0u) << "waits after a refusal";
  trust.askAgainSoon();
  trust.check();
  ASSERT_EQ(waiting.size(), 1u);
  // Refused again, and meanwhile the session turned active once more.
  trust.askAgainSoon();
  std::exchange(waiting, {}).front()(refused());
  trust.check();
  EXPECT_EQ(waiting.size(), 1u) << "the answer came from before the news";
}

}  // namespace
}  // namespace tavrin
