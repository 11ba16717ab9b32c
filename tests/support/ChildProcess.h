#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// A program the test starts and always stops again, by its process id: on
// stop(), on destruction, and (through the parent-death signal) when the
// test process itself dies.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;    // arguments[0] is the program, looked up in PATH
    std::vector<std::string> environment;  // NAME=value entries; the child gets only these
    std::string standardInput;             // written to the child's stdin, then closed
    bool captureStandardOutput = false;    // else stdout goes to /dev/null
    std::filesystem::path standardError;   // empty: /dev/null
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // One line of the child's stdout without its line feed; nothing when the
  // child closed it or the time ran out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);

  // Whether the child is still running (reaps it if it ended).
  bool running();

  // Sends the signal and waits for the child; returns its wait status.
  int kill(int signal);

  // SIGTERM, a grace period, then SIGKILL. Safe to call twice.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

  // Waits for the child to end by itself; its wait status, or nothing on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// Full environment entries for a child: the listed variables taken from this
// process (when set), then the given overrides.
std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& names,
                                              const std::vector<std::string>& overrides);

}  // namespace tavrin::test
