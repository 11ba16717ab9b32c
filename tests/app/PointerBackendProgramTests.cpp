// The real program in a Wayland session whose desktop portal is Debian's
// own front-end with our backend stand-in: the backend it picks, the
// desktop's answer reaching its input access, and the Escape notice.
#include "HeadlessReceiverFixture.h"
#include "platform/portal/PortalServices.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

class PointerBackendProgramTests : public test::HeadlessReceiverFixture {
 protected:
  // A Wayland session on the portal's private bus, no X display.
  test::ChildProcess::Options waylandOptions(std::vector<std::string> arguments) {
    auto launch = options(std::move(arguments), "pair\n");
    for (auto& entry : launch.environment) {
      if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) entry = "DBUS_SESSION_BUS_ADDRESS=" + portal.address();
    }
    launch.environment.push_back("XDG_SESSION_TYPE=wayland");
    return launch;
  }

  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  test::PortalServices portal;
};

TEST_F(PointerBackendProgramTests, waylandWithThePortal_asksTheDesktopAndMovesThroughIt) {
  test::ChildProcess receiver(waylandOptions({"--headless"}));
  const auto lines = readUntil(receiver, std::regex("^input: allowed$"));
  EXPECT_TRUE(has(lines, "pointer_backend=portal")) << "chosen, not forced";
  ASSERT_TRUE(has(lines, "input: allowed")) << "the stand-in allows every Start";
  const auto& calls = portal.calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& line) { return test::isCall(line, "Start"); }));
  if (!std::filesystem::exists("/dev/input")) {
    // No keyboard to read here: control stays possible, and the user is told how to stop it.
    EXPECT_TRUE(has(lines, "escape: Escape cannot stop control in this session: use the stop command, or disarm on "
                           "the watch."));
  }
}

TEST_F(PointerBackendProgramTests, desktopRefusing_leavesInputAccessOffWithTheReason) {
  portal.setStartResponse(1);
  test::ChildProcess receiver(waylandOptions({"--headless", "--pointer-backend", "portal"}));
  const auto lines = readUntil(receiver, std::regex("^input: not allowed \\(The desktop did not allow"));
  EXPECT_TRUE(has(lines, "pointer_backend=portal, forced"));
  EXPECT_FALSE(has(lines, "input: allowed"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "input: not allowed (The desktop did not allow this program to control the pointer. Choose Grant access "
            "to ask again.)")
      << "the refusal after the desktop asked is news";
}

// The windows' first run asks the desktop only from the setup window's input
// access step, not at start over the welcome page; a later start asks at once.
TEST_F(PointerBackendProgramTests, windowsFirstRun_asksAtTheInputAccessStep_laterStartsAtOnce) {
  const auto sessionsAsked = [&] {
    const auto& calls = portal.calls();
    return std::count_if(calls.begin(), calls.end(), [](const auto& line) { return test::isCall(line, "CreateSession"); });
  };
  const auto waitForSessions = [&](long count, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (sessionsAsked() < count && std::chrono::steady_clock::now() < end) portal.nextCall(50ms);
    return sessionsAsked();
  };
  const auto runWith = [&](const char* settings) {
    if (settings != nullptr) {
      std::filesystem::create_directories(home_.path() / "config/tavrin");
      std::ofstream(home_.path() / "config/tavrin/tavrin-receiver.conf") << settings;
    }
    auto launch = waylandOptions({});
    launch.environment.push_back("QT_QPA_PLATFORM=offscreen");
    return std::make_unique<test::ChildProcess>(launch);
  };

  auto receiver = runWith(nullptr);
  ASSERT_FALSE(readUntil(*receiver, std::regex("^No system tray")).empty());
  // A later start asks well within this bound (below).
  EXPECT_EQ(waitForSessions(1, 3s), 0) << "nothing asked over the welcome page";
  EXPECT_EQ(receiver->kill(SIGTERM), 0);

  receiver = runWith("[General]\nsetupCompleted=false\nsetupStep=1\n");
  EXPECT_EQ(waitForSessions(1, 10s), 1) << "asked on the input access step";
  EXPECT_EQ(receiver->kill(SIGTERM), 0);

  receiver = runWith("[General]\nsetupCompleted=true\nsetupStep=3\n");
  EXPECT_EQ(waitForSessions(2, 10s), 2) << "asked at once after setup";
}

// As on a desktop: the program and the portal front-end run as one ordinary
// user. The front-end tells who calls by opening /proc/<pid>/root, which it
// may only do while the program is dumpable; else it answers "Unable to open
// /proc/<pid>/root" and input access stays off.
class OrdinaryUserPortalTests : public test::HeadlessReceiverFixture {
 protected:
  test::PortalServices portal{runningAsRoot() ? std::optional<uid_t>(nobody) : std::nullopt};
};

TEST_F(OrdinaryUserPortalTests, theFrontEndTellsWhoCalls_andTheDesktopAllows) {
  auto launch = asOrdinaryUser({"--headless", "--pointer-backend", "portal"}, "pair\n");
  for (auto& entry : launch.environment) {
    if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) entry = "DBUS_SESSION_BUS_ADDRESS=" + portal.address();
  }
  launch.environment.push_back("XDG_SESSION_TYPE=wayland");
  test::ChildProcess receiver(launch);
  // The first "not allowed" line is the one while the desktop is asked.
  const auto lines = readUntil(receiver, std::regex("^input: (allowed|not allowed \\((?!The desktop has not))"));
  ASSERT_FALSE(lines.empty()) << "no output";
  std::string output;
  for (const auto& line : lines) output += line + "\n";
  EXPECT_EQ(lines.back(), "input: allowed") << output << portal.frontEndLog();
  EXPECT_EQ(portal.frontEndLog().find("Unable to open /proc/"), std::string::npos) << portal.frontEndLog();
  const auto& calls = portal.calls();
  std::string record;
  for (const auto& line : calls) record += line + "\n";
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& line) { return test::isCall(line, "Start"); }))
      << record;
}

}  // namespace
}  // namespace tavrin
