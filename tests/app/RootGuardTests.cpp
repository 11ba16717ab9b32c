/*
 * Starts the receiver as a child process and checks its answer to being run as root: a refusal
 * with one line and its own exit status, or a normal start when permitted. Each run writes
 * standard error to a file named after it in the fixture's home directory, so two runs in one test
 * can be read apart. The refusal test needs root and skips itself otherwise, while the help test
 * runs as any user.
 */
#include "HeadlessReceiverFixture.h"

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// As --help and the README give it.
constexpr int refusedExitCode = 3;

class RootGuardTests : public test::HeadlessReceiverFixture {
 protected:
  std::filesystem::path errorLog(const char* run) const { return home_.path() / (std::string(run) + ".log"); }
  std::string standardError(const char* run) const {
    std::ifstream in(errorLog(run));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(RootGuardTests, asRootWithoutTheOption_refusesWithOneLineAndItsExitStatus) {
  if (!runningAsRoot()) {
    GTEST_SKIP() << "needs root: the refusal only happens to a receiver started as root";
  }
  // These options are passed as they stand, while the second run below takes its own from
  // options() and is expected to get past the guard.
  auto refusedOptions = exactOptions({"--headless"}, "pair\n");
  refusedOptions.standardError = errorLog("refused");
  test::ChildProcess refused(refusedOptions);
  EXPECT_EQ(refused.readLine(5s), std::nullopt) << "a refused receiver prints no status";
  // Waiting for the exit before reading the log means that the text in it is complete.
  const auto status = refused.wait(5s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), refusedExitCode);
  // The match must cover the whole log and [^\n]* cannot cross a line end, so a second line of
  // output would fail it.
  EXPECT_TRUE(std::regex_match(standardError("refused"), std::regex("tavrin-receiver: refusing to run as root;[^\n]*"
                                                           "--allow-root[^\n]*\n")))
      << standardError("refused");
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "config")) << "nothing was set up";

  auto allowedOptions = options({"--headless"}, "pair\n");
  allowedOptions.standardError = errorLog("allowed");
  test::ChildProcess allowed(allowedOptions);
  expectPairingCode(allowed);
  EXPECT_EQ(standardError("allowed").find("refusing"), std::string::npos);
}

TEST_F(RootGuardTests, help_namesTheOptionAndTheExitStatus) {
  test::ChildProcess help(exactOptions({"--help"}));
  const auto lines = readUntil(help, std::regex("--allow-root"));
  ASSERT_FALSE(lines.empty());
  // Qt wraps the description to the width of the longest option.
  const std::string text =
      std::regex_replace(lines.back() + " " + help.readLine(5s).value_or(""), std::regex(" +"), " ");
  // With refusedExitCode at 3, the text looked for ends in "with exit status 3)", which ties the
  // help to the status tested above.
  EXPECT_TRUE(std::regex_search(text, std::regex("--allow-root Run even as root \\(refused otherwise, with exit status " +
                                                 std::to_string(refusedExitCode) + "\\)")))
      << text;
  EXPECT_EQ(help.wait(5s), 0) << "help needs no --allow-root, even as root";
}

}  // namespace
}  // namespace tavrin
