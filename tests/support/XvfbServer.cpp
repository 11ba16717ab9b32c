#include "support/XvfbServer.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>

namespace tavrin::test {

namespace {

using namespace std::chrono_literals;

// Xvfb's one RandR output.
constexpr const char* xvfbOutput = "screen";

std::string geometry(const XvfbServer::Monitor& monitor) {
  // xrandr wants physical sizes too; about 96 dpi.
  const auto millimetres = [](int pixels) { return std::to_string(pixels * 254 / 960); };
  return std::to_string(monitor.width) + "/" + millimetres(monitor.width) + "x" + std::to_string(monitor.height) +
         "/" + millimetres(monitor.height) + "+" + std::to_string(monitor.x) + "+" + std::to_string(monitor.y);
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, const std::vector<std::string>& extraArguments) {
  const bool numberGiven =
      std::ranges::any_of(extraArguments, [](const std::string& argument) { return argument.starts_with(":"); });
  // Xvfb's own choice (-displayfd alone) is the lowest free number, which is
  // the one a test that stopped its server has just freed: a test that
  // stops its display and expects it to stay gone would then meet another
  // test's server. A random number from a wide range avoids that.
  std::random_device random;
  std::uniform_int_distribution<int> numbers(1000, 29999);
  for (int attempt = 0; attempt < 10 && display_.empty(); ++attempt) {
    ChildProcess::Options options;
    options.arguments = {"Xvfb",    "-displayfd", "1",          "-screen", "0",
                         std::to_string(width) + "x" + std::to_string(height) + "x24",
                         "-nolisten", "tcp",     "-noreset"};
    if (!numberGiven) {
      options.arguments.push_back(":" + std::to_string(numbers(random)));
    }
    options.arguments.insert(options.arguments.end(), extraArguments.begin(), extraArguments.end());
    options.environment = inheritedEnvironment({"PATH"}, {});
    options.captureStandardOutput = true;
    process_ = std::make_unique<ChildProcess>(options);
    const auto number = process_->readLine(10s);
    if (!number || number->empty() || number->find_first_not_of("0123456789") != std::string::npos) {
      // Taken already (Xvfb then exits at once), or Xvfb cannot start.
      process_->stop();
      if (numberGiven) {
        break;
      }
      continue;
    }
    display_ = ":" + *number;
  }
  if (display_.empty()) {
    throw std::runtime_error("Xvfb did not start");
  }
}

XvfbServer::~XvfbServer() {
  stop();
}

void XvfbServer::xrandr(const std::vector<std::string>& arguments) {
  ChildProcess::Options options;
  options.arguments = {"xrandr", "--display", display_};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.environment = inheritedEnvironment({"PATH"}, {});
  ChildProcess xrandr(options);
  const auto status = xrandr.wait(10s);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    throw std::runtime_error("xrandr failed");
  }
}

void XvfbServer::setMonitors(const std::vector<Monitor>& monitors) {
  bool first = true;
  for (const auto& monitor : monitors) {
    xrandr({"--setmonitor", (monitor.primary ? "*" : "") + monitor.name, geometry(monitor),
            first ? xvfbOutput : "none"});
    first = false;
  }
}

void XvfbServer::stop() {
  if (process_) {
    process_->stop();
  }
}

}  // namespace tavrin::test
