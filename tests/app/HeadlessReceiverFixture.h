#pragma once

#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

// The real program, with a home of its own and neither a display nor a
// session bus nor Bluetooth: it must still come up and say what is missing.
class HeadlessReceiverFixture : public ::testing::Test {
 protected:
  static bool runningAsRoot() { return ::geteuid() == 0; }

  // The program with exactly these arguments.
  ChildProcess::Options exactOptions(std::vector<std::string> arguments, std::string input = {}) {
    arguments.insert(arguments.begin(), TAVRIN_RECEIVER_PATH);
    const std::string home = home_.path().string();
    return {arguments,
            // LANG as every session sets it: without one, Qt 6.8 adds a locale
            // notice of its own to standard error.
            {"HOME=" + home, "LANG=C.UTF-8", "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
             "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home + "/no-system-bus", "PATH=/usr/bin:/bin"},
            std::move(input),
            true,
            {}};
  }

  // With --allow-root too: the build machine runs the tests as root, and
  // the option changes nothing for anyone else.
  ChildProcess::Options options(std::vector<std::string> arguments, std::string input = {}) {
    arguments.insert(arguments.begin(), "--allow-root");
    return exactOptions(std::move(arguments), std::move(input));
  }

  // The receiver as a user other than root (nobody), as desktop users run
  // it. Run as root, the tests drop to nobody through setpriv, with a copy
  // of the program (nobody may not reach the build tree) and the home
  // handed to nobody.
  static constexpr uid_t nobody = 65534;
  ChildProcess::Options asOrdinaryUser(std::vector<std::string> arguments, std::string input = {}) {
    auto result = exactOptions(std::move(arguments), std::move(input));
    if (!runningAsRoot()) return result;
    const auto copy = home_.path() / "tavrin-receiver";
    if (!std::filesystem::exists(copy)) std::filesystem::copy_file(result.arguments.front(), copy);
    EXPECT_EQ(::chown(home_.path().c_str(), nobody, nobody), 0);
    result.arguments.front() = copy.string();
    result.arguments.insert(result.arguments.begin(),
                            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return result;
  }

  // Lines until one matches, or every line read when none does.
  static std::vector<std::string> readUntil(ChildProcess& process, const std::regex& wanted) {
    std::vector<std::string> lines;
    while (auto line = process.readLine(std::chrono::seconds(5))) {
      lines.push_back(*line);
      if (std::regex_search(*line, wanted)) break;
    }
    return lines;
  }

  // The receiver, given "pair" on standard input, shows a pairing code.
  static void expectPairingCode(ChildProcess& receiver) {
    const std::regex code(R"(^pairing code: \d{6}$)");
    const auto lines = readUntil(receiver, code);
    ASSERT_FALSE(lines.empty()) << "no output";
    EXPECT_TRUE(std::regex_search(lines.back(), code)) << lines.back();
  }

  TemporaryDirectory home_;
};

}  // namespace tavrin::test
