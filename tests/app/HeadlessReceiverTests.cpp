/*
 * Runs the real receiver as a child process with no display, session bus or Bluetooth, and judges
 * it by the lines it prints and the status it ends with. Each test hands over its commands as one
 * block of standard input at launch, then reads output until a pattern turns up. Reading consumes
 * the lines, so what readUntil has taken is gone for a later readLine, and the order of reads
 * within a test matters.
 */
#include "HeadlessReceiverFixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <regex>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

using HeadlessReceiverTests = test::HeadlessReceiverFixture;

TEST_F(HeadlessReceiverTests, versionAndHelp_behaveAsOnAnyLinuxTool) {
  test::ChildProcess version(options({"--version"}));
  const auto line = version.readLine(5s);
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(std::regex_match(*line, std::regex(R"(tavrin-receiver \d+\.\d+\.\d+)"))) << *line;
  // The raw wait status is 0 only for a normal exit with code 0, so no macros are needed here.
  EXPECT_EQ(version.wait(5s), 0);

  test::ChildProcess help(options({"--help"}));
  const auto lines = readUntil(help, std::regex("--headless"));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_search(lines.back(), std::regex("--headless")));
  EXPECT_EQ(help.wait(5s), 0);

  test::ChildProcess wrong(options({"--no-such-option"}));
  const auto status = wrong.wait(5s);
  ASSERT_TRUE(status.has_value());
  // A crash would also give a nonzero raw status; WIFEXITED makes sure the program itself refused
  // the option.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
}

TEST_F(HeadlessReceiverTests, pointerBackendOption_forcesOneAndRefusesAnUnknownName) {
  test::ChildProcess unknown(options({"--headless", "--pointer-backend=mir"}));
  const auto status = unknown.wait(5s);
  ASSERT_TRUE(status.has_value());
  // Exit code 1 is not a raw status of 1 on Linux, so it has to be unpacked with WEXITSTATUS.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);

  // Forced, X11 is used even with no display; its own permission says why nothing moves.
  test::ChildProcess forced(options({"--headless", "--pointer-backend", "x11"}, "pair\n"));
  const auto lines = readUntil(forced, std::regex(R"(^pairing code: \d{6}$)"));
  // Compares whole lines: a line with anything before or after the text does not count.
  const auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
  EXPECT_TRUE(has("pointer_backend=x11, forced"));
  EXPECT_TRUE(has("input: not allowed (No X display: DISPLAY is not set.)"));
}

TEST_F(HeadlessReceiverTests, withoutDisplayOrBluetooth_keepsRunningAndAnswersCommands) {
  test::ChildProcess receiver(options({"--headless"}, "pair\n"));
  const auto lines = readUntil(receiver, std::regex(R"(^pairing code: \d{6}$)"));
  const auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
  EXPECT_TRUE(has("credential_store=file"));
  EXPECT_TRUE(has("pointer_backend=none"));
  // Only the start is compared, because the reason may go on after this sentence.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("input: not allowed (There is no X display, /dev/uinput is not writable and the system bus offers no pointer "
                           "service.");
  }));
  EXPECT_TRUE(has("status: Bluetooth unavailable or off"));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(pairing code: \d{6})")));
  // readUntil stopped at the code line, so the very next line has to be this status.
  EXPECT_EQ(receiver.readLine(5s), "status: Enter this code on Apple Watch");

  // Standard input closed after "pair": the receiver says so and keeps running until told.
  EXPECT_EQ(receiver.readLine(5s), "commands: standard input closed; running until SIGTERM or Ctrl-C");
  EXPECT_TRUE(receiver.running());
  // Without a handler SIGTERM would kill the process and WIFEXITED would be false.
  const int status = receiver.kill(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status)) << "SIGTERM ends the event loop, not the process";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HeadlessReceiverTests, statusAssignedAgainUnchanged_printsNoSecondLine) {
  // Each `pair` assigns the same status again; only the new codes are news.
  test::ChildProcess receiver(options({"--headless"}, "pair\npair\nquit\n"));
  // No expected line matches this pattern, so readUntil gathers everything until the output ends
  // after quit. Stopping at the first code would miss the second one and any repeated status.
  const auto lines = readUntil(receiver, std::regex("^never$"));
  const auto count = [&](const std::regex& pattern) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return std::regex_match(line, pattern); });
  };
  EXPECT_EQ(count(std::regex(R"(pairing code: \d{6})")), 2);
  EXPECT_EQ(count(std::regex("status: Enter this code on Apple Watch")), 1);
  EXPECT_EQ(receiver.wait(5s), 0);
}

TEST_F(HeadlessReceiverTests, quitCommand_endsCleanly) {
  test::ChildProcess receiver(options({"--headless"}, "frobnicate\nquit\n"));
  // The unknown command must not end the program: the quit behind it still has to be read for the
  // exit status to be 0.
  const auto lines = readUntil(receiver, std::regex("^unknown command: frobnicate"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "unknown command: frobnicate (try pair, reset, stop or quit)");
  EXPECT_EQ(receiver.wait(5s), 0);
}

}  // namespace
}  // namespace tavrin
